#include "recordlistview.h"

#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScopedValueRollback>
#include <QScrollBar>

RecordListView::RecordListView(QWidget *parent)
    : QListView(parent)
{
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &RecordListView::scrolledByUser);
}

RecordListView::~RecordListView() = default;

void RecordListView::setModel(QAbstractItemModel *newModel)
{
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
    m_heldMaximum = 0;
    setBand(0);
    scrollToTop();
}

int RecordListView::rowHeight() const
{
    // Every row is as high as the first (uniform item sizes); rows do not overlap or leave gaps.
    return model() && model()->rowCount() > 0 ? sizeHintForRow(0) + 2 * spacing() : 0;
}

int RecordListView::contentMaximum() const
{
    const int rows = model() ? model()->rowCount() : 0;
    return qMax(0, rows * rowHeight() - viewport()->height());
}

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
    if (m_pointerInside && !m_keyboardUsed && pointer.y() >= 0) {
        row = (pointer.y() + value) / h;
        m_heldByPointer = row < rows;
    }
    if (!m_heldByPointer)
        row = qBound(0, value / h, rows - 1);
    m_held = model()->index(row, 0, rootIndex());
    m_heldTop = m_band + row * h - value;
    m_holding = true;
}

void RecordListView::holdBeforeRemoval(int first, int last)
{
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
    const int removedTop = m_heldTop + (first - m_held.row()) * h;
    if (last + 1 < model()->rowCount()) {
        m_held = model()->index(last + 1, 0, rootIndex());
        m_heldTop = removedTop;
    } else if (first > 0) {
        m_held = model()->index(first - 1, 0, rootIndex());
        m_heldTop = removedTop - h;
    } else {
        m_holding = false;
        m_held = QPersistentModelIndex();
    }
}

void RecordListView::putBack()
{
    if (m_currentAfterRemoval.isValid()) {
        const QModelIndex next = m_currentAfterRemoval;
        m_currentAfterRemoval = QPersistentModelIndex();
        selectionModel()->setCurrentIndex(next, QItemSelectionModel::NoUpdate);
    }
    if (!m_holding)
        return;
    m_holding = false;
    if (!m_held.isValid())
        return;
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
    setBand(band);
    const int content = contentMaximum();
    m_heldMaximum = value > content ? value : 0;
    QScrollBar *bar = verticalScrollBar();
    bar->setRange(0, qMax(content, m_heldMaximum));
    bar->setValue(value);
}

void RecordListView::setBand(int height)
{
    if (height == m_band)
        return;
    m_band = height;
    setViewportMargins(0, height, 0, 0);
}

void RecordListView::closeBand()
{
    if (m_band == 0)
        return;
    const QScopedValueRollback adjusting(m_adjusting, true);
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
        m_heldMaximum = value > content ? value : 0;
        const QScopedValueRollback adjusting(m_adjusting, true);
        verticalScrollBar()->setMaximum(qMax(content, m_heldMaximum));
    }
}

void RecordListView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    // A change of the data moves the current row, never the cards.
    const bool autoScrolls = hasAutoScroll();
    if (m_holding || m_adjusting)
        setAutoScroll(false);
    QListView::currentChanged(current, previous);
    setAutoScroll(autoScrolls);
}

void RecordListView::updateGeometries()
{
    QScrollBar *bar = verticalScrollBar();
    const int value = bar->value();
    const QScopedValueRollback adjusting(m_adjusting, true);
    QListView::updateGeometries();
    if (m_heldMaximum > 0) {
        // Against the rows' own extent: the bar's maximum may be the held one already, set by a
        // nested call (showing the scroll bar resizes the viewport, which lays out again).
        if (m_heldMaximum <= contentMaximum())
            m_heldMaximum = 0;
        else if (bar->maximum() < m_heldMaximum)
            bar->setMaximum(m_heldMaximum);
    }
    if (bar->value() != value && value <= bar->maximum())
        bar->setValue(value);
}

void RecordListView::keyboardUsed()
{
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
        const QPoint pointer =
            viewport()->mapToParent(static_cast<QMouseEvent *>(event)->position().toPoint());
        // Events the window makes up when the rows move under a still pointer do not count.
        if (event->type() != QEvent::MouseMove || pointer != m_pointer)
            m_keyboardUsed = false;
        m_pointer = pointer;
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
        closeBand();
        break;
    default:
        break;
    }
    return QListView::viewportEvent(event);
}
