#include "searchablerecordlist.h"

#include "livelist.h"
#include "recordfilterproxy.h"

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kSearchMargin = 10;
constexpr int kGapAboveList = 15;

QIcon searchIcon(const QColor &colour)
{
    // A magnifying glass, drawn for ordinary and double-density screens.
    QIcon icon;
    for (const qreal ratio : {1.0, 2.0}) {
        QPixmap pixmap(int(24 * ratio), int(24 * ratio));
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(colour, 2));
        painter.drawEllipse(QPointF(9.5, 9.5), 5.5, 5.5);
        painter.setPen(QPen(colour, 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(14, 14), QPointF(20, 20));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// An outline with round corners, thicker and blue while the box has focus; the padding makes up
// for the border so that the text does not move.
const char kSearchFieldStyle[] = R"(
QLineEdit#searchField {
    border: 1px solid #9e9e9e;
    border-radius: 10px;
    padding: 9px 9px 9px 3px;
    background: white;
}
QLineEdit#searchField:focus {
    border: 2px solid #2196f3;
    padding: 8px 8px 8px 2px;
}
)";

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
    m_searchField->addAction(searchIcon(QColor(0x75, 0x75, 0x75)), QLineEdit::LeadingPosition);
    m_searchField->setStyleSheet(QString::fromLatin1(kSearchFieldStyle));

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
