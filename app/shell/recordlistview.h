#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QPoint>

#include <utility>

// The view of a SearchableRecordList: rows of one height, scrolled by the pixel, that stay where
// they are on screen while rows are inserted, removed or moved around them. Otherwise a row
// arriving above would push every card down under a pointer that is just about to click.
//
// Before a change the view picks the card it holds: the one under the pointer when the pointer
// is over the list, else the top one in sight. After the change it scrolls so that this card is
// where it was. A row arriving above the cards grows the scroll range instead of moving them;
// when the list is too short to scroll, the range grows past the end of the list (blank space
// below the last card) and shrinks again as the user scrolls back up. When the card under the
// pointer would have to move down and there is nothing above to scroll back to, a blank band
// opens above the cards, and closes once the pointer leaves the list. A removed held card hands
// its place to the card after it, so the cards below close the gap and those above stay.
//
// Changes of the data never scroll by themselves: when the current card is removed, the card that
// takes its place becomes current (the one before it at the end of the list), without scrolling.
//
// A new search (restart()) drops all of that and shows the first rows.
//
// Rows are placed by arithmetic from the one row height: a change of a million rows costs the
// view no pass over them, where QListView's own layout keeps a position for every row. It is a
// QListView still, for what works with one (accessibility, the key bindings), but lays out,
// paints, hit-tests and scrolls itself.
//
// Thread: GUI thread only.
class RecordListView final : public QListView {
    Q_OBJECT

public:
    explicit RecordListView(QWidget *parent = nullptr);
    ~RecordListView() override;

    void setModel(QAbstractItemModel *model) override;

    // Forgets the held place and shows the first row; for a new set of rows.
    void restart();

    // The blank band above the cards while the pointer holds one (see above), in pixels.
    int bandHeight() const { return m_band; }

    // The user works the list with the keys: until the pointer moves again, the card it rests
    // on no longer counts as held (the top card in sight does), so that a card deleted from the
    // keyboard closes its gap instead of opening a band. Every key press in the view calls it;
    // whoever takes keys away from the view calls it too.
    void keyboardUsed();

    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void doItemsLayout() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void currentChanged(const QModelIndex &current, const QModelIndex &previous) override;
    void updateGeometries() override;
    bool viewportEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void setSelection(const QRect &rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection &selection) const override;

private:
    int rowHeight() const;
    int rowCount() const;
    // The rows that rect (in the viewport) touches, clamped to the list; first > last if none.
    std::pair<int, int> rowsIn(const QRect &rect, int rowHeight) const;
    // Where row stands in the viewport, for rows rowHeight high.
    QRect rowRect(int row, int rowHeight) const;
    // The largest scroll value the rows need, without the blank space held below them.
    int contentMaximum() const;
    void hold();
    void holdBeforeRemoval(int first, int last);
    void putBack();
    void setBand(int height);
    void closeBand();
    void scrolledByUser(int value);

    QPersistentModelIndex m_held;
    int m_heldTop = 0; // the held card's top, in the view's coordinates
    bool m_holding = false;
    bool m_heldByPointer = false;

    int m_heldMaximum = 0; // a scroll maximum kept past the rows' end; 0 when none
    int m_band = 0;
    bool m_adjusting = false; // the view, not the user, is moving the scroll bar

    QPersistentModelIndex m_currentAfterRemoval;

    QPoint m_pointer; // in the view, which stays put when the band moves the viewport
    bool m_pointerInside = false;
    bool m_keyboardUsed = false; // since the pointer last moved
};
