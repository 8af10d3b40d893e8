/*
 * Shows a list of equally high cards and keeps them still on screen while the model changes. A
 * row's place is its number times the row height less the scroll value, so painting, hit testing
 * and scrolling need no stored layout. Before a change hold() remembers one card and its distance
 * from the top; after it putBack() sets the scroll bar so that the card stands there again. Where
 * scrolling cannot do that, a blank band above the viewport or a longer scroll range below the
 * rows makes up the difference. m_adjusting marks the view's own scroll bar changes, so they are
 * not taken for the user's.
 */
#include "recordlistview.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScopedValueRollback>
#include <QScrollBar>

#include <algorithm>
#include <limits>

RecordListView::RecordListView(QWidget *parent)
    : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The signal also comes when code moves the bar. Whatever restores a place must set
    // m_adjusting first, or scrolledByUser() would close the band just opened.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordListView::scrolledByUser);
}

RecordListView::~RecordListView() = default;

void RecordListView::setModel(QAbstractItemModel *newModel)
{
    // Drops every connection from the old model to this view, those made below included. Otherwise
    // a replaced model would still call hold() and putBack(), and setting the same model again
    // would connect them twice.
    if (QAbstractItemModel *old = model())
        disconnect(old, nullptr, this, nullptr);
    if (newModel) {
        // Connected before the view and its selection model connect theirs, so that the place
        // is taken before either reacts to the change (the selection model moves the current
        // row away from removed rows, and the view would scroll to it).
        connect(newModel, &QAbstractItemModel::rowsAboutToBeInserted, this, &RecordListView::hold);
        connect(newModel, &QAbstractItemModel::rowsAboutToBeMoved, this, &RecordListView::hold);
        // A filter proxy reports the moves of its source as a change of layout.
        connect(newModel, &QAbstractItemModel::layoutAboutToBeChanged, this, &RecordListView::hold);
        connect(
            newModel, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex &, int first, int last) { holdBeforeRemoval(first, last); });
    }
    QListView::setModel(newModel);
    restart();
    if (!newModel)
        return;
    // Connected after the view's own slots, so these run once the view has taken the change in.
    connect(newModel, &QAbstractItemModel::rowsInserted, this, &RecordListView::putBack);
    connect(newModel, &QAbstractItemModel::rowsMoved, this, &RecordListView::putBack);
    connect(newModel, &QAbstractItemModel::rowsRemoved, this, &RecordListView::putBack);
    connect(newModel, &QAbstractItemModel::layoutChanged, this, &RecordListView::putBack);
    // No row survives a reset, so the held one is let go before it and restart() goes to the top
    // after it.
    connect(newModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_holding = false;
        m_held = QPersistentModelIndex();
    });
    connect(newModel, &QAbstractItemModel::modelReset, this, &RecordListView::restart);
}

void RecordListView::restart()
{
    m_holding = false;
    m_held = QPersistentModelIndex();
    // Left set, this would make updateGeometries() stretch the new list's range to the old list's
    // place.
    m_heldMaximum = 0;
    setBand(0);
    scrollToTop();
}

int RecordListView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int RecordListView::rowHeight() const
{
    // Every row is as high as the first; rows do not overlap or leave gaps.
    if (rowCount() <= 0 || !itemDelegate())
        return 0;
    const QModelIndex first = model()->index(0, modelColumn(), rootIndex());
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // Spacing counts above and below each card: a hint of 80 with a spacing of 4 gives rows of 88
    // and gaps of 8 between cards. Callers take a height of 0 as nothing to place.
    return itemDelegateForIndex(first)->sizeHint(option, first).height() + 2 * spacing();
}

int RecordListView::contentMaximum() const
{
    // Multiplied in 64 bits, since many rows times their height can pass the int range; the result
    // is then clamped to what a scroll bar can hold. Rows that all fit in the viewport give 0.
    const qint64 content = qint64(rowCount()) * rowHeight();
    const qint64 maximum = content - viewport()->height();
    return int(std::clamp<qint64>(maximum, 0, std::numeric_limits<int>::max()));
}

// The first and last row that a viewport rectangle touches, with first greater than last when
// there is none. With rows of 100 and an offset of 250, y from 0 to 299 covers 250 to 549, so rows
// 2 to 5. Below the last of 3 rows, y 350 at offset 0 gives first 3 and last 2, which is empty.
std::pair<int, int> RecordListView::rowsIn(const QRect &rect, int h) const
{
    const int rows = rowCount();
    if (h <= 0 || rows <= 0 || !rect.isValid())
        return {0, -1};
    const qint64 top = qint64(rect.top()) + verticalOffset();
    const qint64 bottom = qint64(rect.bottom()) + verticalOffset();
    // Integer division rounds towards zero, so -5 / 100 would count as row 0 without this check.
    if (bottom < 0)
        return {0, -1};
    return {int(std::max<qint64>(0, top / h)), int(std::min<qint64>(rows - 1, bottom / h))};
}

QRect RecordListView::visualRect(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != model() || index.parent() != rootIndex() ||
        index.column() != modelColumn())
        return {};
    return rowRect(index.row(), rowHeight());
}

QRect RecordListView::rowRect(int row, int h) const
{
    const int s = spacing();
    const qint64 top = qint64(row) * h - verticalOffset() + s;
    // Half the int range leaves room to add a height to the top without overflow. A row farther
    // away gets an invalid rectangle.
    if (top < std::numeric_limits<int>::min() / 2 || top > std::numeric_limits<int>::max() / 2)
        return {};
    return {s - horizontalOffset(), int(top), viewport()->width() - 2 * s, h - 2 * s};
}

QModelIndex RecordListView::indexAt(const QPoint &point) const
{
    const int h = rowHeight();
    // The division also assigns the spacing around a card to its row, so the card's own rectangle
    // has the last word: a point between two cards has no index.
    const auto [first, last] = rowsIn(QRect(point, QSize(1, 1)), h);
    if (first > last || !rowRect(first, h).contains(point))
        return {};
    return model()->index(first, modelColumn(), rootIndex());
}

void RecordListView::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    const QRect rect = visualRect(index);
    if (!rect.isValid())
        return;
    const QRect area = viewport()->rect();
    if (hint == EnsureVisible && area.contains(rect)) {
        viewport()->update(rect);
        return;
    }
    // Positions count the spacing too, so a card scrolled to an edge keeps its gap. For the bottom
    // edge the smaller shift wins: in a viewport of 500, a spaced card from 460 to 547 gives
    // min(460, 48), so 48. A card higher than the viewport shows its top instead of its end.
    const QRect spaced = rect.adjusted(-spacing(), -spacing(), spacing(), spacing());
    const bool above = hint == EnsureVisible && rect.top() < area.top();
    const bool below = hint == EnsureVisible && rect.bottom() > area.bottom();
    int value = verticalScrollBar()->value();
    if (hint == PositionAtTop || above)
        value += spaced.top();
    else if (hint == PositionAtBottom || below)
        value += qMin(spaced.top(), spaced.bottom() - area.height() + 1);
    else if (hint == PositionAtCenter)
        value += spaced.top() - (area.height() - spaced.height()) / 2;
    verticalScrollBar()->setValue(value);
}

void RecordListView::doItemsLayout()
{
    // Nothing to place: rows stand where their number puts them. The scroll range follows the
    // row count.
    QAbstractItemView::doItemsLayout();
}

void RecordListView::paintEvent(QPaintEvent *event)
{
    // The one row height for every row painted, rather than asked of the delegate for each.
    const int h = rowHeight();
    const auto [first, last] = rowsIn(event->rect(), h);
    if (first > last)
        return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    QPainter painter(viewport());
    // Each row starts again from this state; otherwise the selected or focus flag of one row would
    // carry over to the next.
    const QStyle::State state = option.state;
    const bool enabled = state & QStyle::State_Enabled;
    const QModelIndex current = currentIndex();
    const bool focus = (hasFocus() || viewport()->hasFocus()) && current.isValid();
    const QItemSelectionModel *selections = selectionModel();
    // m_pointer is kept in the view's coordinates, because the viewport itself moves when the band
    // opens or closes.
    const QPoint pointer = viewport()->mapFromParent(m_pointer);
    const QModelIndex hover = m_pointerInside ? indexAt(pointer) : QModelIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, modelColumn(), rootIndex());
        option.rect = rowRect(row, h);
        option.state = state;
        if (selections && selections->isSelected(index))
            option.state |= QStyle::State_Selected;
        // In a disabled view all rows stay disabled; the item's own flag counts only when the view
        // is enabled.
        if (enabled) {
            const bool itemEnabled = model()->flags(index) & Qt::ItemIsEnabled;
            option.state.setFlag(QStyle::State_Enabled, itemEnabled);
            option.palette.setCurrentColorGroup(itemEnabled ? QPalette::Normal
                                                            : QPalette::Disabled);
        }
        if (focus && index == current)
            option.state |= QStyle::State_HasFocus;
        option.state.setFlag(QStyle::State_MouseOver, index == hover);
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}

void RecordListView::scrollContentsBy(int dx, int dy)
{
    // Goes past QListView's version, which works from its own layout's positions. Here the new
    // scroll value is all that paintEvent() needs.
    QAbstractItemView::scrollContentsBy(dx, dy);
}

int RecordListView::horizontalOffset() const
{
    return horizontalScrollBar()->value();
}

int RecordListView::verticalOffset() const
{
    return verticalScrollBar()->value();
}

QModelIndex RecordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows <= 0)
        return {};
    const auto usable = [this](int row) {
        return model()->flags(model()->index(row, modelColumn(), rootIndex())) & Qt::ItemIsEnabled;
    };
    // Both searches start at the given row and skip disabled ones. Each gives -1 when it runs out
    // of rows, and the cursor then stays where it is.
    const auto forward = [&](int row) {
        while (row < rows && !usable(row))
            ++row;
        return row < rows ? row : -1;
    };
    const auto backward = [&](int row) {
        while (row >= 0 && !usable(row))
            --row;
        return row;
    };
    const QModelIndex current = currentIndex();
    // With no current row, any cursor key goes to the first enabled row.
    if (!current.isValid()) {
        const int row = forward(0);
        return row < 0 ? QModelIndex() : model()->index(row, modelColumn(), rootIndex());
    }
    const int h = rowHeight();
    // A page is one row less than fits, so that one row stays in sight: a viewport of 500 with
    // rows of 88 fits 5 and moves by 4. It is at least 1, or the page keys would do nothing in a
    // low viewport.
    const int page = h > 0 ? qMax(1, viewport()->height() / h - 1) : 1;
    int row = -1;
    switch (action) {
    case MoveUp:
    case MovePrevious:
        row = backward(current.row() - 1);
        break;
    case MoveDown:
    case MoveNext:
        row = forward(current.row() + 1);
        break;
    case MovePageUp:
        row = backward(qMax(0, current.row() - page));
        break;
    case MovePageDown:
        row = forward(qMin(rows - 1, current.row() + page));
        break;
    case MoveHome:
        row = forward(0);
        break;
    case MoveEnd:
        row = backward(rows - 1);
        break;
    case MoveLeft:
    case MoveRight:
        break;
    }
    return row < 0 ? current : model()->index(row, modelColumn(), rootIndex());
}

void RecordListView::setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command)
{
    if (!selectionModel())
        return;
    const auto [first, last] = rowsIn(rect.normalized(), rowHeight());
    QItemSelection selection;
    if (first <= last) {
        selection.select(model()->index(first, modelColumn(), rootIndex()),
                         model()->index(last, modelColumn(), rootIndex()));
    }
    // An empty selection is passed on as well, so that a command that clears still clears when the
    // rectangle touches no row.
    selectionModel()->select(selection, command);
}

QRegion RecordListView::visualRegionForSelection(const QItemSelection &selection) const
{
    QRegion region;
    const QRect area = viewport()->rect();
    for (const QItemSelectionRange &range : selection) {
        if (range.parent() != rootIndex() || range.left() > modelColumn() ||
            range.right() < modelColumn())
            continue;
        // Rows stand in one column in order, so the rectangles of the first and last row span
        // those between, without a visit to each.
        const QRect top = visualRect(model()->index(range.top(), modelColumn(), rootIndex()));
        const QRect bottom = visualRect(model()->index(range.bottom(), modelColumn(), rootIndex()));
        region += top.united(bottom).intersected(area);
    }
    return region;
}

// Picks the card under the pointer, or the first one in sight when the pointer is away or the
// keyboard was used last. With rows of 100 scrolled to 250 and the pointer at y 120, that is row
// 370 / 100 = 3, with its top at 300 - 250 = 50. A place already held is kept, so a second call
// before putBack() changes nothing.
void RecordListView::hold()
{
    if (m_holding)
        return;
    const int h = rowHeight();
    if (h <= 0)
        return;
    const int rows = model()->rowCount();
    const int value = verticalScrollBar()->value();
    int row = -1;
    m_heldByPointer = false;
    // The viewport may have moved under the pointer since it last moved (the band).
    const QPoint pointer = viewport()->mapFromParent(m_pointer);
    // Over the band the pointer's y is negative in the viewport: no card is under it.
    if (m_pointerInside && !m_keyboardUsed && pointer.y() >= 0) {
        row = (pointer.y() + value) / h;
        m_heldByPointer = row < rows;
    }
    // Bounded because the blank space below the rows can put the scroll value past the last of
    // them.
    if (!m_heldByPointer)
        row = qBound(0, value / h, rows - 1);
    m_held = model()->index(row, 0, rootIndex());
    // Measured from the top of the view rather than of the viewport, hence the band: putBack() may
    // give the band another height, and the card must still end up at the same place on screen.
    m_heldTop = m_band + row * h - value;
    m_holding = true;
}

void RecordListView::holdBeforeRemoval(int first, int last)
{
    // When the current row is about to go, its successor is chosen now, while the rows can still
    // be numbered: the row after the removed ones, else the one before. The persistent index
    // follows it through the removal. Without a current row this is -1 and matches nothing.
    const int current = currentIndex().row();
    if (current >= first && current <= last) {
        const int rows = model()->rowCount();
        m_currentAfterRemoval = last + 1 < rows ? model()->index(last + 1, 0, rootIndex())
                                : first > 0     ? model()->index(first - 1, 0, rootIndex())
                                                : QModelIndex();
    }
    hold();
    if (!m_holding || m_held.row() < first || m_held.row() > last)
        return;
    // The held card goes: the card after the removed ones takes the place of the first of them,
    // or, at the end of the list, the card before them stays where it is.
    const int h = rowHeight();
    // Where the first removed row stands. With rows of 100, row 5 held at 120 and rows 3 to 6
    // going, that is 120 - 200 = -80: row 7 takes -80, or, if 6 was the last, row 2 is held at
    // -180.
    const int removedTop = m_heldTop + (first - m_held.row()) * h;
    if (last + 1 < model()->rowCount()) {
        m_held = model()->index(last + 1, 0, rootIndex());
        m_heldTop = removedTop;
    } else if (first > 0) {
        m_held = model()->index(first - 1, 0, rootIndex());
        m_heldTop = removedTop - h;
    } else {
        // The whole list goes, so there is no card left to hold.
        m_holding = false;
        m_held = QPersistentModelIndex();
    }
}

void RecordListView::putBack()
{
    if (m_currentAfterRemoval.isValid()) {
        const QModelIndex next = m_currentAfterRemoval;
        m_currentAfterRemoval = QPersistentModelIndex();
        // Done while m_holding is still set, so that currentChanged() does not scroll to the new
        // current row. NoUpdate leaves the selection alone.
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
    }
    if (!m_holding)
        return;
    m_holding = false;
    // The held card itself is gone; the scroll position stays as the view left it.
    if (!m_held.isValid())
        return;
    // With rows of 100 and a card held at 50, an insertion above that takes it from row 3 to 4
    // gives 400 - 50 = 350 to scroll to. If removals make it row 0, the result is -50: a band of
    // 50 and a scroll value of 0.
    const int h = rowHeight();
    // The scroll value less the band that puts the held card back at its top.
    const int shift = m_held.row() * h - m_heldTop;
    int band = 0;
    int value = shift;
    if (shift < 0) {
        // Nothing above to scroll back to. Only a card under the pointer is worth a band: the
        // top card in sight is simply the first one.
        band = m_heldByPointer ? -shift : 0;
        value = 0;
    }
    m_held = QPersistentModelIndex();

    const QScopedValueRollback adjusting(m_adjusting, true);
    // The band changes the viewport's height and with it the maximum, so it must be set before
    // contentMaximum() is asked.
    setBand(band);
    const int content = contentMaximum();
    // When the rows no longer reach that far, the range is stretched and blank space shows below
    // them: a value of 350 with a content maximum of 200 holds the range at 350.
    m_heldMaximum = value > content ? value : 0;
    QScrollBar *bar = verticalScrollBar();
    // The range comes before the value, which the bar would otherwise cut to its old maximum.
    bar->setRange(0, qMax(content, m_heldMaximum));
    bar->setValue(value);
}

void RecordListView::setBand(int height)
{
    if (height == m_band)
        return;
    m_band = height;
    // The top margin pushes the viewport down and leaves an empty strip above it. The check before
    // spares a new layout when nothing changes.
    setViewportMargins(0, height, 0, 0);
}

void RecordListView::closeBand()
{
    if (m_band == 0)
        return;
    const QScopedValueRollback adjusting(m_adjusting, true);
    // The scroll value stays, so the cards move up by the height of the band.
    setBand(0);
}

void RecordListView::scrolledByUser(int value)
{
    if (m_adjusting)
        return;
    closeBand();
    if (m_heldMaximum > 0 && value < m_heldMaximum) {
        // Scrolling back up gives up the blank space below the rows that is no longer in sight.
        const int content = contentMaximum();
        // With a content maximum of 200 and a held one of 350, scrolling to 300 lowers the held
        // one to 300; scrolling to 150 ends it and the range is 200 again.
        m_heldMaximum = value > content ? value : 0;
        const QScopedValueRollback adjusting(m_adjusting, true);
        verticalScrollBar()->setMaximum(qMax(content, m_heldMaximum));
    }
}

void RecordListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A change of the data moves the current row, never the cards.
    const bool autoScrolls = hasAutoScroll();
    // The base class scrolls to the new current row when auto scroll is on. It is off only for
    // this call, and the setting found is put back afterwards.
    if (m_holding || m_adjusting)
        setAutoScroll(false);
    QListView::currentChanged(current, previous);
    setAutoScroll(autoScrolls);
}

void RecordListView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    // Kept because setRange() below cuts the value to the rows' own extent, before a held maximum
    // has widened the range again.
    const int value = bar->value();
    const QScopedValueRollback adjusting(m_adjusting, true);
    const int h = rowHeight();
    if (geometry().isEmpty() || h <= 0) {
        bar->setRange(0, 0);
    } else {
        bar->setSingleStep(h);
        bar->setPageStep(viewport()->height());
        bar->setRange(0, contentMaximum());
    }
    horizontalScrollBar()->setRange(0, 0);
    // Past QListView's own, which would lay out every row.
    QAbstractItemView::updateGeometries();
    if (m_heldMaximum > 0) {
        // Against the rows' own extent: the bar's maximum may be the held one already, set by a
        // nested call (showing the scroll bar resizes the viewport, which lays out again).
        if (m_heldMaximum <= contentMaximum())
            m_heldMaximum = 0;
        else if (bar->maximum() < m_heldMaximum)
            bar->setMaximum(m_heldMaximum);
    }
    // Puts the saved value back if the final range has room for it; otherwise the cut value
    // stands.
    if (bar->value() != value && value <= bar->maximum())
        bar->setValue(value);
}

void RecordListView::keyboardUsed()
{
    // From here on hold() keeps the top card rather than the one under the pointer, until the
    // pointer really moves or a button is used.
    m_keyboardUsed = true;
}

void RecordListView::keyPressEvent(QKeyEvent *event)
{
    keyboardUsed();
    QListView::keyPressEvent(event);
}

bool RecordListView::viewportEvent(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick: {
        // Stored in the view's coordinates, so that a band moving the viewport under a still
        // pointer does not look like a movement.
        const QPoint pointer =
            viewport()->mapToParent(static_cast<QMouseEvent *>(event)->position().toPoint());
        // Events the window makes up when the rows move under a still pointer do not count.
        if (event->type() != QEvent::MouseMove || pointer != m_pointer)
            m_keyboardUsed = false;
        m_pointer = pointer;
        // While a button is held down, mouse moves also arrive from outside the viewport, so the
        // place is checked rather than assumed.
        m_pointerInside = viewport()->geometry().contains(m_pointer);
        break;
    }
    case QEvent::HoverEnter:
    case QEvent::HoverMove: {
        const QPoint pointer =
            viewport()->mapToParent(static_cast<QHoverEvent *>(event)->position().toPoint());
        if (pointer != m_pointer)
            m_keyboardUsed = false;
        m_pointer = pointer;
        m_pointerInside = true;
        break;
    }
    case QEvent::Leave:
    case QEvent::HoverLeave:
        m_pointerInside = false;
        // With the pointer gone there is no card under it to keep in place, so the blank strip has
        // no more use.
        closeBand();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}
