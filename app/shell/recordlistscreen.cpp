#include "recordlistscreen.h"

#include "databaseclient.h"
#include "livelist.h"
#include "searchablerecordlist.h"
#include "subscription.h"
#include "titlebar.h"
#include "uilog.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

RecordListScreen::RecordListScreen(const RecordListMembers &members, DatabaseClient *database,
                                   QWidget *parent)
    : Screen(parent)
    , m_members(members)
    , m_database(database)
    , m_list(new LiveList(members.fieldsRead))
{
    auto *bar = new TitleBar(m_members.title, TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_recordList = new SearchableRecordList(m_members, m_list, this);
    m_list->setParent(m_recordList);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(m_recordList, 1);

    if (auto *search = m_recordList->findChild<QLineEdit *>(QStringLiteral("searchField"))) {
        setTabOrder(bar->backButton(), search);
        setFirstFocus(search);
    }

    if (!m_database) {
        if (DatabaseClient::instance(&m_databaseProblem) || m_databaseProblem.isEmpty())
            m_databaseProblem = tr("This list is not connected to the database.");
        qCWarning(lcUi, "%s: list not followed: %s", qPrintable(m_members.path),
                  qPrintable(m_databaseProblem));
        return;
    }
    m_listRef = m_database->ref(m_members.path);
    m_subscription = new Subscription(m_listRef, this);
    // A list of many entries takes them in one step and follows the child events only.
    m_subscription->setChildrenBatched(true);
    m_subscription->setValueIncluded(false);
    connect(m_subscription, &Subscription::childrenLoaded, m_list, &LiveList::applyChildrenLoaded);
    connect(m_subscription, &Subscription::childAdded, m_list, &LiveList::applyChildAdded);
    connect(m_subscription, &Subscription::childRemoved, m_list, &LiveList::applyChildRemoved);
    connect(m_subscription, &Subscription::childChanged, m_list, &LiveList::applyChildChanged);
    connect(m_subscription, &Subscription::childMoved, m_list, &LiveList::applyChildMoved);
    connect(m_subscription, &Subscription::value, m_list, &LiveList::applyValue);
    connect(m_subscription, &Subscription::error, this,
            [this](DatabaseError error, const QString &message) {
                // The message is the one meant for the user; it holds no token or address.
                qCWarning(lcUi, "%s: list not updated (error %d): %s",
                          qPrintable(m_listRef.pathText()), int(error), qPrintable(message));
            });
}

RecordListScreen::~RecordListScreen()
{
    // Nothing may reach the list while the widgets go.
    if (m_subscription)
        m_subscription->cancel();
}
