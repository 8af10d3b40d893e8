#include "searchablerecordlist.h"

#include "icons.h"
#include "livelist.h"
#include "recordfilterproxy.h"
#include "recordlistview.h"
#include "theme.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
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
    // A card reads as its texts; its buttons, which are pictures, as the keys that press them.
    m_proxy->setAccessibleText(
        [card = m_members.card](const ChildSnapshot &record) {
            return QStringList{card.badge(record), card.boldLine(record), card.greyLine(record)}
                .join(QStringLiteral(", "));
        },
        m_members.hasActions
            ? tr("%1: Delete key. %2: Enter key.")
                  .arg(RecordCardDelegate::buttonName(RecordCardDelegate::Button::Delete),
                       RecordCardDelegate::buttonName(RecordCardDelegate::Button::Edit))
            : QString());

    m_view = new RecordListView(this);
    m_view->setObjectName(QStringLiteral("recordList"));
    m_view->setModel(m_proxy);
    m_view->setItemDelegate(m_delegate);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_view->setSelectionMode(QAbstractItemView::NoSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setFocusPolicy(Qt::StrongFocus);
    // The delegate follows the mouse to light up the button under it.
    m_view->setMouseTracking(true);
    m_view->viewport()->setAttribute(Qt::WA_Hover);
    m_view->installEventFilter(this);
    m_searchField->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("listStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    m_status->setAlignment(Qt::AlignCenter);
    m_status->setContentsMargins(kSearchMargin, 0, kSearchMargin, 0);
    QFont statusFont = m_status->font();
    statusFont.setPixelSize(Theme::StatusFontPixels);
    m_status->setFont(statusFont);
    m_status->setStyleSheet(QStringLiteral("QLabel#listStatus { color: %1; }"
                                           " QLabel#listStatus[problem=\"true\"] { color: %2; }")
                                .arg(Theme::statusText().name(), Theme::error().name()));
    m_status->hide();

    auto *searchRow = new QVBoxLayout;
    searchRow->setContentsMargins(kSearchMargin, kSearchMargin, kSearchMargin, 0);
    searchRow->addWidget(m_searchField);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(kGapAboveList);
    m_layout->addLayout(searchRow);
    m_layout->addWidget(m_status);
    m_layout->addWidget(m_view, 1);

    connect(m_searchField, &QLineEdit::textChanged, this, &SearchableRecordList::applySearchText);
    // Rows come and go with the data and with the search; the status follows both.
    for (const auto signal :
         {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
        connect(m_proxy, signal, this, &SearchableRecordList::updateStatus);
    }
    connect(m_proxy, &QAbstractItemModel::modelReset, this, &SearchableRecordList::updateStatus);
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, &SearchableRecordList::updateStatus);
    if (m_list)
        connect(m_list, &LiveList::loadedChanged, this, &SearchableRecordList::updateStatus);
    connect(m_delegate, &RecordCardDelegate::deleteRequested, this,
            &SearchableRecordList::deleteRequested);
    connect(m_delegate, &RecordCardDelegate::editRequested, this,
            &SearchableRecordList::editRequested);
    updateStatus();
}

SearchableRecordList::~SearchableRecordList() = default;

QString SearchableRecordList::searchText() const
{
    return m_searchField->text();
}

void SearchableRecordList::applySearchText(const QString &text)
{
    m_proxy->setFilter(m_members.filterFor(text));
    m_view->restart();
    updateStatus();
}

void SearchableRecordList::setSourceMessage(const QString &text, Tone tone)
{
    m_sourceMessage = text;
    m_sourceTone = tone;
    updateStatus();
}

QString SearchableRecordList::statusText() const
{
    return m_status->isHidden() ? QString() : m_status->text();
}

QString SearchableRecordList::emptyListReason() const
{
    const QString typed = m_searchField->text();
    // A look-up waits for the user whatever the list holds.
    if (typed.isEmpty() && m_members.emptySearch == RecordFilter::EmptySearch::ShowNone)
        return m_members.searchHint;
    if (!m_list || !m_list->isLoaded())
        return tr("Loading\u2026");
    if (m_list->childCount() == 0)
        return tr("There is nothing here yet.");
    return tr("Nothing matches \u201c%1\u201d.").arg(typed);
}

void SearchableRecordList::updateStatus()
{
    QString text = m_sourceMessage;
    const bool problem = !text.isEmpty() && m_sourceTone == Tone::Problem;
    if (text.isEmpty() && m_proxy->rowCount() == 0)
        text = emptyListReason();
    if (problem != m_status->property("problem").toBool()) {
        m_status->setProperty("problem", problem);
        m_status->style()->unpolish(m_status);
        m_status->style()->polish(m_status);
    }
    // While cards show, the line stands under them: coming, going or growing, it then takes
    // room from the bottom of the list, and no card moves. Without cards it stands under the
    // search box, where the explanation belongs.
    const int wanted = m_proxy->rowCount() > 0 ? m_layout->count() - 1 : 1;
    if (m_layout->indexOf(m_status) != wanted) {
        m_layout->removeWidget(m_status);
        m_layout->insertWidget(wanted, m_status);
    }
    if (text == statusText())
        return;
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    Q_EMIT statusTextChanged(text);
}

bool SearchableRecordList::eventFilter(QObject *watched, QEvent *event)
{
    // Escape clears a search first; only with the box empty does it leave the screen (the
    // screen's shortcut takes it then).
    if ((watched == m_searchField || watched == m_view) &&
        (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape &&
        static_cast<QKeyEvent *>(event)->modifiers() == Qt::NoModifier &&
        !m_searchField->text().isEmpty()) {
        event->accept();
        if (event->type() == QEvent::KeyPress)
            m_searchField->clear();
        return true;
    }
    if (watched == m_view->viewport() && event->type() == QEvent::MouseButtonRelease) {
        // Ended here rather than in the delegate: the view hands the delegate a release only
        // over the row it saw pressed, which may have gone meanwhile.
        if (m_delegate->releasePress(*static_cast<QMouseEvent *>(event)))
            m_view->viewport()->update();
        return false;
    }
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
    if (!current.isValid())
        return;
    m_view->keyboardUsed();
    m_delegate->request(current, button);
    if (button == RecordCardDelegate::Button::Delete) {
        m_deletedByKeyboard.insert(current.data(LiveList::KeyRole).toString());
        moveCurrentOff(current.row());
    }
}

void SearchableRecordList::moveCurrentOff(int row)
{
    // To the next card that stays, else the nearest one before: the card that takes the deleted
    // one's place, so that deleting card after card goes down the list. Cards deleted already
    // may not have left yet.
    const auto staying = [this](int r) {
        const QModelIndex index = m_proxy->index(r, 0);
        return !index.data(LiveList::LeavingRole).toBool() &&
               !m_deletedByKeyboard.contains(index.data(LiveList::KeyRole).toString());
    };
    const int rows = m_proxy->rowCount();
    for (int r = row + 1; r < rows; ++r) {
        if (staying(r)) {
            m_view->setCurrentIndex(m_proxy->index(r, 0));
            return;
        }
    }
    for (int r = row - 1; r >= 0; --r) {
        if (staying(r)) {
            m_view->setCurrentIndex(m_proxy->index(r, 0));
            return;
        }
    }
}
