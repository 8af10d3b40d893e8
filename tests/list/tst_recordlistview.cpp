// The record list's view places its rows by arithmetic: these check that placing, hit-testing,
// scrolling, keys and painting agree with one another far down a long list, and that a change
// of the whole list costs the view no pass over its rows.
#include "recordlistview.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QPainter>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTest>

namespace {

// A million rows of 40 pixels come to 40,000,000 pixels of content, well within an int, so the
// products of row and height below need no wider type.
constexpr int kRowHeight = 40;

// A list of n rows that counts the indexes the view asks for.
class CountingModel final : public QAbstractListModel {
public:
    explicit CountingModel(int rows)
        : m_rows(rows)
    {
    }

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : m_rows;
    }
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override
    {
        // Counted in a const method, hence the mutable counter. The fixture's at() comes through
        // here too, so a test that counts must not call it between zeroing the counter and reading
        // it.
        ++indexCalls;
        return QAbstractListModel::index(row, column, parent);
    }
    QVariant data(const QModelIndex &index, int role) const override
    {
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    }
    void resetTo(int rows)
    {
        beginResetModel();
        m_rows = rows;
        endResetModel();
    }
    // First and last are the same number, so one row goes in ahead of the row now standing there.
    // The count grows between the begin and end calls, so views told of the insertion find the new
    // total.
    void insertAt(int row)
    {
        beginInsertRows({}, row, row);
        ++m_rows;
        endInsertRows();
    }

    mutable qint64 indexCalls = 0;

private:
    int m_rows;
};

// Rows of one height that note which rows were painted.
class NotingDelegate final : public QStyledItemDelegate {
public:
    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        return {100, kRowHeight};
    }
    // Draws nothing. It keeps the row and the rectangle the view handed over, so that a test can
    // hold them against visualRect.
    void paint(QPainter *, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override
    {
        painted.insert(index.row());
        rects.insert(index.row(), option.rect);
    }
    mutable QSet<int> painted;
    mutable QHash<int, QRect> rects;
};

// The view is declared last and so destroyed first, while the model and the delegate it points to
// still exist; it owns neither.
struct Fixture {
    explicit Fixture(int rows)
        : model(rows)
    {
        view.setItemDelegate(&delegate);
        view.setModel(&model);
        view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view.setSelectionMode(QAbstractItemView::NoSelection);
        // 405 is no multiple of 40, so the rows do not fill the height evenly: without a frame,
        // ten rows fit and 5 pixels of an eleventh show.
        view.resize(300, 10 * kRowHeight + 5);
        view.show();
    }
    bool shown() { return QTest::qWaitForWindowExposed(&view); }
    QModelIndex at(int row) const { return model.index(row, 0); }
    // True only for a row wholly inside the viewport; a row cut at an edge does not count.
    bool inSight(int row) const
    {
        return view.viewport()->rect().contains(view.visualRect(at(row)));
    }
    void paintNow()
    {
        // Showing and scrolling have painted rows already, so the notes are emptied first.
        // repaint() paints before it returns, and the notes then hold this one pass.
        delegate.painted.clear();
        delegate.rects.clear();
        view.viewport()->repaint();
    }

    CountingModel model;
    NotingDelegate delegate;
    RecordListView view;
};

} // namespace

class TestRecordListView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void placesHitsAndScrollsByRowNumber_data();
    void placesHitsAndScrollsByRowNumber();
    void keysMoveByRowAndPage();
    void wholeListChangesCostNoPassOverRows_data();
    void wholeListChangesCostNoPassOverRows();
};

void TestRecordListView::placesHitsAndScrollsByRowNumber_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("hint");
    QTest::newRow("first, ensure visible") << 0 << int(QAbstractItemView::EnsureVisible);
    QTest::newRow("far down, ensure visible") << 654321 << int(QAbstractItemView::EnsureVisible);
    QTest::newRow("far down, at top") << 500000 << int(QAbstractItemView::PositionAtTop);
    QTest::newRow("far down, at centre") << 777777 << int(QAbstractItemView::PositionAtCenter);
    QTest::newRow("last, at bottom") << 999999 << int(QAbstractItemView::PositionAtBottom);
}

void TestRecordListView::placesHitsAndScrollsByRowNumber()
{
    QFETCH(int, row);
    QFETCH(int, hint);
    Fixture f(1000000);
    QVERIFY(f.shown());
    // With a viewport 405 high this is 40,000,000 - 405 = 39,999,595: the bar counts pixels, and
    // at its end the last row sits flush with the bottom.
    QCOMPARE(f.view.verticalScrollBar()->maximum(),
             1000000 * kRowHeight - f.view.viewport()->height());

    f.view.scrollTo(f.at(row), QAbstractItemView::ScrollHint(hint));
    QVERIFY(f.inSight(row));
    const QRect rect = f.view.visualRect(f.at(row));
    QCOMPARE(rect.height(), kRowHeight);
    QCOMPARE(rect.width(), f.view.viewport()->width());
    // A row's place is its offset in the content less the scroll value: row 500000 starts at
    // 20,000,000, so at the top of the view the bar stands at 20,000,000 and the row at 0.
    QCOMPARE(rect.top(), row * kRowHeight - f.view.verticalScrollBar()->value());
    if (hint == QAbstractItemView::PositionAtTop)
        QCOMPARE(rect.top(), 0);
    if (hint == QAbstractItemView::PositionAtBottom)
        QCOMPARE(rect.bottom(), f.view.viewport()->height() - 1);

    // Hit-testing agrees with placing at both edges of the row, and finds nothing past the end.
    QCOMPARE(f.view.indexAt(rect.topLeft()), f.at(row));
    QCOMPARE(f.view.indexAt(rect.bottomRight()), f.at(row));
    if (row + 1 < 1000000)
        QCOMPARE(f.view.indexAt(rect.bottomLeft() + QPoint(0, 1)), f.at(row + 1));
    else
        QVERIFY(!f.view.indexAt(rect.bottomLeft() + QPoint(0, 1)).isValid());

    // What is painted is what is in sight, each row where visualRect says.
    f.paintNow();
    QVERIFY(f.delegate.painted.contains(row));
    for (const int painted : std::as_const(f.delegate.painted)) {
        QVERIFY2(f.view.visualRect(f.at(painted)).intersects(f.view.viewport()->rect()),
                 qPrintable(QString::number(painted)));
        QCOMPARE(f.delegate.rects.value(painted), f.view.visualRect(f.at(painted)));
    }
    // The whole rows that fit plus one cut at each edge: 405 / 40 + 2 = 12.
    QVERIFY(f.delegate.painted.size() <= f.view.viewport()->height() / kRowHeight + 2);
}

void TestRecordListView::keysMoveByRowAndPage()
{
    Fixture f(1000);
    QVERIFY(f.shown());
    f.view.setFocus();
    f.view.setCurrentIndex(f.at(0));
    // One row fewer than fit, 405 / 40 - 1 = 9, so PageDown from row 1 lands on row 10.
    const int page = f.view.viewport()->height() / kRowHeight - 1;

    struct Step {
        Qt::Key key;
        int row;
    };
    // Each step starts where the one before ended: with a page of 9 the rows run 1, 10, 9, 999,
    // 999, 990, 0, 0. Down on the last row and Up on the first stay put.
    const Step steps[] = {
        {Qt::Key_Down, 1},   {Qt::Key_PageDown, 1 + page}, {Qt::Key_Up, page}, {Qt::Key_End, 999},
        {Qt::Key_Down, 999}, {Qt::Key_PageUp, 999 - page}, {Qt::Key_Home, 0},  {Qt::Key_Up, 0}};
    for (const Step &step : steps) {
        QTest::keyClick(&f.view, step.key);
        QCOMPARE(f.view.currentIndex().row(), step.row);
        QVERIFY2(f.inSight(step.row), qPrintable(QString::number(step.row)));
    }
}

void TestRecordListView::wholeListChangesCostNoPassOverRows_data()
{
    QTest::addColumn<bool>("reset"); // else one row inserted in the middle
    QTest::addColumn<int>("rowsAfter");
    QTest::newRow("reset to a million rows") << true << 1000000;
    QTest::newRow("a row inserted among a million") << false << 1000001;
}

void TestRecordListView::wholeListChangesCostNoPassOverRows()
{
    QFETCH(bool, reset);
    QFETCH(int, rowsAfter);
    Fixture f(reset ? 1000 : 1000000);
    QVERIFY(f.shown());
    const int bound = 1000; // a screenful of rows many times over, far below a million

    // Zeroed after the window is shown, so the first layout and painting are not charged to the
    // change.
    f.model.indexCalls = 0;
    if (reset)
        f.model.resetTo(rowsAfter);
    else
        f.model.insertAt(500000);
    QCoreApplication::processEvents(); // the layout the change posted
    f.paintNow();
    QVERIFY2(f.model.indexCalls < bound, qPrintable(QString::number(f.model.indexCalls)));
    QCOMPARE(f.view.verticalScrollBar()->maximum(),
             rowsAfter * kRowHeight - f.view.viewport()->height());
}

QTEST_MAIN(TestRecordListView)
#include "tst_recordlistview.moc"
