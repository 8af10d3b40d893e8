#include "searchablerecordlist.h"

#include "icons.h"
#include "livelist.h"
#include "recordfilterproxy.h"
#include "theme.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kSearchMargin = 10;
constexpr int kGapAboveList = 15;

// An outline with round corners, thicker and blue while the box has focus; the padding makes up
// for the border so that the text does not move.
QString searchFieldStyle()
{
    return QStringLiteral("QLineEdit#searchField { border: 1px solid %1; border-radius: 10px;"
                          " padding: 9px 9px 9px 3px; background: %2; }"
                          "QLineEdit#searchField:focus { border: 2px solid %3;"
                          " padding: 8px 8px 8px 2px; }")
        .arg(Theme::css(Theme::outline()), Theme::css(Theme::page()), Theme::css(Theme::primary()));
}

} // namespace

SearchableRecordList::SearchableRecordList(const RecordListMembers &members, LiveList *list,
                                           QWidget *parent)
    : QWidget(parent)
    , m_members(members)
    , m_list(list)
{
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    m_searchField->setPlaceholderText(tr("Search"));
    m_searchField->addAction(Icons::icon(QStringLiteral("search"), Theme::searchIcon()),
                             QLineEdit::LeadingPosition);
    m_searchField->setStyleSheet(searchFieldStyle());

    m_proxy = new RecordFilterProxy(this);
    m_proxy->setFilter(m_members.filterFor({}));
    if (m_list) {
        m_list->setSearchField(m_members.filterField);
        m_proxy->setSourceModel(m_list);
    }

    m_delegate = new RecordCardDelegate(m_members.card, m_members.hasActions, this);

    m_view = new QListView(this);
    m_view->setObjectName(QStringLiteral("recordList"));
    m_view->setModel(m_proxy);
    m_view->setItemDelegate(m_delegate);
    m_view->setUniformItemSizes(true);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // The delegate follows the mouse to light up the button under it.
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->installEventFilter(this);

    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(kSearchMargin, kSearchMargin, kSearchMargin, 0);
    searchRow->addWidget(m_searchField);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(kGapAboveList);
    layout->addLayout(searchRow);
    layout->addWidget(m_view, 1);

    connect(m_searchField, &QLineEdit::textChanged, this, &SearchableRecordList::applySearchText);
    connect(m_delegate, &RecordCardDelegate::deleteRequested, this,
            &SearchableRecordList::deleteRequested);
    connect(m_delegate, &RecordCardDelegate::editRequested, this,
            &SearchableRecordList::editRequested);
}

SearchableRecordList::~SearchableRecordList() = default;

QString SearchableRecordList::searchText() const
{
    return m_searchField->text();
}

void SearchableRecordList::applySearchText(const QString &text)
{
    m_proxy->setFilter(m_members.filterFor(text));
}

bool SearchableRecordList::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::KeyPress && m_members.hasActions) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier) {
            switch (key->key()) {
            case Qt::Key_Delete:
                requestForCurrentRow(RecordCardDelegate::Button::Delete);
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                requestForCurrentRow(RecordCardDelegate::Button::Edit);
                return true;
            default:
                break;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void SearchableRecordList::requestForCurrentRow(RecordCardDelegate::Button button)
{
    const QModelIndex current = m_view->currentIndex();
    if (current.isValid())
        m_delegate->request(current, button);
}
