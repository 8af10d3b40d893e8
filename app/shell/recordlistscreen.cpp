/*
 * Builds a list screen and feeds its LiveList from a database subscription. The constructor lays
 * out the title bar, badge and record list; without a database it puts the reason in the status
 * line and stops, otherwise it connects the subscription's signals straight to the list.
 * Connection states go through showConnectionState(), which picks the status text from the state,
 * whether the list has loaded, the last error kept and whether the waiting time has passed.
 */
#include "recordlistscreen.h"

#include "connectionbadge.h"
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
    // The list had to exist before the widget that shows it, so it gets its owner only here and is
    // deleted with that widget.
    m_list->setParent(m_recordList);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_badge = new ConnectionBadge(this);
    layout->addWidget(bar);
    layout->addWidget(m_badge);
    layout->addWidget(m_recordList, 1);

    if (auto *search = m_recordList->findChild<QLineEdit *>(QStringLiteral("searchField"))) {
        setTabOrder(bar->backButton(), search);
        setFirstFocus(search);
    }

    // The first data to arrive takes away whatever the status line said, such as the waiting
    // notice.
    connect(m_list, &LiveList::loadedChanged, m_recordList,
            [this] { m_recordList->setSourceMessage({}); });
    if (!m_database) {
        // instance() is asked only for its reason. If it does give a client, or leaves no reason,
        // the screen was simply made without one and the general sentence is used.
        if (DatabaseClient::instance(&m_databaseProblem) || m_databaseProblem.isEmpty())
            m_databaseProblem = tr("This list is not connected to the database.");
        qCWarning(lcUi, "%s: list not followed: %s", qPrintable(m_members.path),
                  qPrintable(m_databaseProblem));
        m_recordList->setSourceMessage(
            tr("The list could not be loaded: %1").arg(m_databaseProblem),
            SearchableRecordList::Tone::Problem);
        // It follows nothing, so no connection state would be true; the message says why.
        m_badge->hide();
        return;
    }
    m_listRef = m_database->ref(m_members.path);
    m_subscription = new Subscription(m_listRef, this);
    // A list of many entries takes them in one step and follows the child events only.
    m_subscription->setChildrenBatched(true);
    m_subscription->setValueIncluded(false);
    connect(m_subscription, &Subscription::childrenLoaded, m_list,
            qOverload<const ChildEntries &>(&LiveList::applyChildrenLoaded));
    connect(m_subscription, &Subscription::childAdded, m_list, &LiveList::applyChildAdded);
    connect(m_subscription, &Subscription::childRemoved, m_list, &LiveList::applyChildRemoved);
    connect(m_subscription, &Subscription::childChanged, m_list, &LiveList::applyChildChanged);
    connect(m_subscription, &Subscription::childMoved, m_list, &LiveList::applyChildMoved);
    connect(m_subscription, &Subscription::value, m_list, &LiveList::applyValue);
    // The message is only stored here. It reaches the status line when a Reconnecting or Refused
    // state is shown, so an error must come before the state it explains.
    connect(m_subscription, &Subscription::error, this,
            [this](DatabaseError error, const QString &message) {
                // The message is the one meant for the user; it holds no token or address.
                qCWarning(lcUi, "%s: list not updated (error %d): %s",
                          qPrintable(m_listRef.pathText()), int(error), qPrintable(message));
                m_lastError = message;
            });
    connect(m_subscription, &Subscription::connectionStateChanged, this,
            [this](Subscription::ConnectionState state) { showConnectionState(state); });
    // "Loading…" alone, for long, looks like a list that is stuck.
    m_waitingTimer.setSingleShot(true);
    connect(&m_waitingTimer, &QTimer::timeout, this, [this] {
        m_waited = true;
        if (m_state == Subscription::ConnectionState::Loading && !m_list->isLoaded())
            m_recordList->setSourceMessage(tr("Still waiting for the server…"));
    });
    // The wait is counted once, from the making of the screen; later changes of state do not start
    // it again.
    m_waitingTimer.start(WaitingNoticeAfterMs);
}

void RecordListScreen::showConnectionState(Subscription::ConnectionState state,
                                           const QString &problem)
{
    // An empty problem keeps the earlier message: the subscription's state changes pass none and
    // rely on what its error handler stored.
    if (!problem.isEmpty())
        m_lastError = problem;
    m_badge->setState(state);
    m_state = state;
    switch (state) {
    case Subscription::ConnectionState::Loading:
        // Loading again, after the wait was said, is still that wait.
        m_recordList->setSourceMessage(
            m_waited && !m_list->isLoaded() ? tr("Still waiting for the server…") : QString());
        return;
    case Subscription::ConnectionState::Live:
        m_recordList->setSourceMessage({});
        return;
    case Subscription::ConnectionState::Reconnecting:
        m_recordList->setSourceMessage(
            m_list->isLoaded()
                ? tr("Offline, reconnecting… The list shows the last data received; changes "
                     "made elsewhere appear once the connection is back.")
                : tr("Offline, reconnecting… Nothing could be loaded yet: %1").arg(m_lastError),
            SearchableRecordList::Tone::Problem);
        return;
    case Subscription::ConnectionState::Refused:
        m_recordList->setSourceMessage(
            m_list->isLoaded() ? tr("%1 What is shown may be out of date.").arg(m_lastError)
                               : tr("The list could not be loaded: %1").arg(m_lastError),
            SearchableRecordList::Tone::Problem);
        return;
    }
}

// The subscription is a child object, deleted by the base class after this class's members are
// gone. Cancelling it first keeps its handlers from using them.
RecordListScreen::~RecordListScreen()
{
    // Nothing may reach the list while the widgets go.
    if (m_subscription)
        m_subscription->cancel();
}
