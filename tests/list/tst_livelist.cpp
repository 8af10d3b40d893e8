/*
 * Checks LiveList, an item model that turns a stream of child events into ordered rows and
 * searches their folded text. Tests feed it events, many of them in the short notation that
 * apply() reads, and compare two views: shownRows(), what the model displays including rows on
 * their way out, and childRows(), the children it holds. Nothing is shown until the first value
 * event, so a test that looks at rows has to send one. Larger tests compare the list with a slow,
 * plain computation of the same result. Each test builds its own list, so none depends on another.
 */
#include "livelist.h"

#include <QAbstractItemModelTester>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <iterator>

using namespace std::chrono_literals;

namespace {

// A child whose value is an object with the single field city, the field that the searches and
// describe() look at.
ChildSnapshot record(const QString &key, const QString &city)
{
    return ChildSnapshot(key, QJsonObject{{QStringLiteral("city"), city}});
}

// Applies one event of a recorded stream, written as
//   "v"              value
//   "+k", "+k@p"     k added first, or after p; "=text" gives its city (else the city is k)
//   "-k"             k removed; "=text" gives the removed value (else it carries none)
//   "~k=text"        k changed
//   ">k", ">k@p"     k moved first, or after p
//   "#a,b,c"         a, b and c loaded at once
//   "%a,b,c"         the same as JSON text, as a subscription hands them over
void apply(LiveList &list, const QString &event)
{
    // The first character picks the event and the rest is its argument, so an event must not be
    // empty.
    const QChar kind = event.at(0);
    if (kind == u'v') {
        list.applyValue();
        return;
    }
    if (kind == u'#') {
        QList<ChildSnapshot> children;
        for (const QString &key : event.mid(1).split(u','))
            children.append(record(key, key));
        list.applyChildrenLoaded(children);
        return;
    }
    // Hands over each child as a key with its JSON text instead of a built snapshot, so the same
    // table rows can check both overloads of applyChildrenLoaded().
    if (kind == u'%') {
        ChildEntries children;
        for (const QString &key : event.mid(1).split(u','))
            children.append({key, record(key, key).json()});
        list.applyChildrenLoaded(children);
        return;
    }
    // The value is split off before the previous key: "+b@a=new" gives "b@a" and "new", then key
    // b, previous a and city new. A text that holds '=' itself would be cut at the second one.
    const QStringList valueSplit = event.mid(1).split(u'=');
    const QStringList keySplit = valueSplit.at(0).split(u'@');
    const QString key = keySplit.at(0);
    // No '@' means no previous key, which puts the child first. This differs from naming a key the
    // list does not hold, which puts it last.
    const std::optional<QString> previous =
        keySplit.size() > 1 ? std::optional(keySplit.at(1)) : std::nullopt;
    const std::optional<QString> city =
        valueSplit.size() > 1 ? std::optional(valueSplit.at(1)) : std::nullopt;
    switch (kind.unicode()) {
    case u'+':
        list.applyChildAdded(record(key, city.value_or(key)), previous);
        break;
    case u'-':
        // Without a text the removal carries an empty value; the tables then expect the leaving
        // row to go on showing the value it had.
        list.applyChildRemoved(city ? record(key, *city) : ChildSnapshot(key, {}));
        break;
    case u'~':
        // A change has to bring its text: value() throws when the event has no '='.
        list.applyChildChanged(record(key, city.value()));
        break;
    case u'>':
        list.applyChildMoved(record(key, city.value_or(key)), previous);
        break;
    default:
        QFAIL("unknown event");
    }
}

// Names the city only when it differs from the key, so a row made by "+a" reads "a" and after
// "~a=x" reads "a=x". This keeps the expected strings in the tables short.
QString describe(const ChildSnapshot &snapshot)
{
    const QString city = snapshot.child(QStringLiteral("city")).text();
    return city == snapshot.key() ? snapshot.key() : snapshot.key() + u'=' + city;
}

// The shown rows: "a b=x (c)", where (c) is leaving.
QString shownRows(const LiveList &list)
{
    // Reads the rows through index() and data() as a view would, so the roles are checked along
    // with the order.
    QStringList rows;
    for (int row = 0; row < list.rowCount(); ++row) {
        const QModelIndex index = list.index(row);
        const QString text = describe(index.data(LiveList::SnapshotRole).value<ChildSnapshot>());
        rows.append(index.data(LiveList::LeavingRole).toBool() ? u'(' + text + u')' : text);
    }
    return rows.join(u' ');
}

QString describe(const QList<ChildSnapshot> &children)
{
    QStringList rows;
    for (const ChildSnapshot &child : children)
        rows.append(describe(child));
    return rows.join(u' ');
}

// Leaving rows are not among the children, so after "-b" on a b c this gives "a c" while
// shownRows() gives "a (b) c".
QString childRows(const LiveList &list)
{
    return describe(list.children());
}

} // namespace

class TestLiveList final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void events_data();
    void events();
    void firstValueShowsEverythingAtOnce();
    void removedRowLeavesAfterItsTime();
    void manyRowsLeavingAtOnce();
    void randomEventsKeepTheDatabaseOrder();
    void searchOverManyPieces();
    void searchOnTwoThreads();
    void rowRoles();
    void foldedSearchText_data();
    void foldedSearchText();
};

void TestLiveList::events_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("children");

    // The usual start: a b c d, loaded and shown. Rows that add to it therefore test events
    // arriving after the first value.
    const QStringList four{"+a", "+b@a", "+c@b", "+d@c", "v"};

    QTest::newRow("nothing shown before the first value") << QStringList{"+a", "+b@a"} << ""
                                                          << "a b";
    QTest::newRow("an empty location loads empty") << QStringList{"v"} << ""
                                                   << "";
    QTest::newRow("first, after a key, last")
        << QStringList{"v", "+b", "+a", "+d@b", "+c@b"} << "a b c d"
        << "a b c d";
    // The previous key is looked up in the order without the moved child: taking b out leaves a c
    // d, and after d gives a c d b.
    QTest::newRow("second of four moved behind the fourth")
        << four + QStringList{">b@d"} << "a c d b"
        << "a c d b";
    QTest::newRow("last moved first") << four + QStringList{">d"} << "d a b c"
                                      << "d a b c";
    QTest::newRow("move to where it is") << four + QStringList{">b@a"} << "a b c d"
                                         << "a b c d";
    QTest::newRow("move before the first value")
        << QStringList{"+a", "+b@a", "+c@b", ">a@c", "v"} << "b c a"
        << "b c a";
    QTest::newRow("move carries the new value") << four + QStringList{">a@b=x"} << "b a=x c d"
                                                << "b a=x c d";
    QTest::newRow("change in place") << four + QStringList{"~c=x"} << "a b c=x d"
                                     << "a b c=x d";
    QTest::newRow("removed row stays while it leaves") << four + QStringList{"-b"} << "a (b) c d"
                                                       << "a c d";
    QTest::newRow("leaving row shows the removed value")
        << four + QStringList{"-b=last"} << "a (b=last) c d"
        << "a c d";
    QTest::newRow("removal before the first value is at once")
        << QStringList{"+a", "+b@a", "-a", "v"} << "b"
        << "b";
    // b is leaving and still stands right after a. The new x goes between them, since its place is
    // counted from a and not from the leaving row.
    QTest::newRow("new child goes right after its previous key, above a leaving row")
        << four + QStringList{"-b", "+x@a"} << "a x (b) c d"
        << "a x c d";
    // b is still on screen but no longer a child, so it counts as an unknown previous key and x
    // goes last.
    QTest::newRow("leaving rows are not previous keys")
        << four + QStringList{"-b", "+x@b"} << "a (b) c d x"
        << "a c d x";
    // Two rows have the key b for a while. The change must reach the new one; the leaving row
    // keeps its old text.
    QTest::newRow("key added again while its old row leaves")
        << four + QStringList{"-b", "+b@a=new", "~b=newer"} << "a b=newer (b) c d"
        << "a b=newer c d";
    QTest::newRow("events for keys not held change nothing")
        << four + QStringList{"-z", "~z=x", ">z@a"} << "a b c d"
        << "a b c d";
    QTest::newRow("unknown previous key puts the child last")
        << four + QStringList{"+x@z"} << "a b c d x"
        << "a b c d x";
    // A second add for a held key must not make a duplicate: a is taken from the front and put
    // after c with its new value.
    QTest::newRow("adding a held key moves and replaces it")
        << four + QStringList{"+a@c=new"} << "b c a=new d"
        << "b c a=new d";
    // Traced: a b c, then a b x c, then (a) b x c, and c moved first gives c (a) b x. A child
    // placed first also goes above a leaving row at the top.
    QTest::newRow("loaded at once, then events")
        << QStringList{"#a,b,c", "v", "+x@b", "-a", ">c"} << "c (a) b x"
        << "c b x";
    // The loaded children go in front of the x that was there already.
    QTest::newRow("loaded at once into a list that holds children")
        << QStringList{"+x", "#a,b", "v"} << "a b x"
        << "a b x";
    QTest::newRow("loaded at once after the first value") << QStringList{"v", "#a,b,c"} << "a b c"
                                                          << "a b c";
    QTest::newRow("loaded as text, then events")
        << QStringList{"%a,b,c", "v", "+x@b", "-a", ">c"} << "c (a) b x"
        << "c b x";
    QTest::newRow("loaded as text into a list that holds children")
        << QStringList{"+x", "%a,b", "v"} << "a b x"
        << "a b x";
    QTest::newRow("loaded as text after the first value") << QStringList{"v", "%a,b,c"} << "a b c"
                                                          << "a b c";
}

void TestLiveList::events()
{
    QFETCH(QStringList, events);
    QFETCH(QString, shown);
    QFETCH(QString, children);

    LiveList list;
    // Checks the model's signals and indexes on every change and reports a contradiction as a test
    // failure, so wrong row numbers in a signal are caught even when the final rows are right.
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const QString &event : events)
        apply(list, event);
    QCOMPARE(shownRows(list), shown);
    QCOMPARE(childRows(list), children);
}

void TestLiveList::firstValueShowsEverythingAtOnce()
{
    LiveList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy inserted(&list, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&list, &QAbstractItemModel::modelReset);
    QSignalSpy loaded(&list, &LiveList::loadedChanged);

    // Includes a removal and a change, which must act on the held children without any row signal:
    // a, b, c less b, with a changed, leaves "a=x c".
    for (const char *event : {"+a", "+b@a", "+c@b", "-b", "~a=x"})
        apply(list, event);
    QCOMPARE(list.rowCount(), 0);
    QCOMPARE(inserted.count() + reset.count(), 0);
    QVERIFY(!list.isLoaded());

    list.applyValue();
    QCOMPARE(shownRows(list), "a=x c");
    // One reset or one insertion of all rows will do; what must not happen is one signal per row.
    QCOMPARE(inserted.count() + reset.count(), 1);
    QCOMPARE(loaded.count(), 1);

    // Later value events report changes that the child events already brought.
    list.applyValue();
    QCOMPARE(inserted.count() + reset.count(), 1);
    QCOMPARE(loaded.count(), 1);
}

void TestLiveList::removedRowLeavesAfterItsTime()
{
    LiveList list;
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (const char *event : {"+a", "+b@a", "+c@b", "v"})
        apply(list, event);
    QSignalSpy removed(&list, &QAbstractItemModel::rowsRemoved);

    QElapsedTimer clock;
    // Started before the removal, so the measured time cannot come out shorter than the real
    // delay.
    clock.start();
    apply(list, "-b=last");
    QCOMPARE(shownRows(list), "a (b=last) c");
    QTRY_COMPARE_WITH_TIMEOUT(list.rowCount(), 2, 5000);
    // No delay is set here, so this checks the default: the row has to stay for at least 300 ms.
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(removed.count(), 1);
    // The arguments of rowsRemoved are parent, first and last: only row 1, where b stood, may go.
    QCOMPARE(removed.at(0).at(1).toInt(), 1);
    QCOMPARE(removed.at(0).at(2).toInt(), 1);
    QCOMPARE(shownRows(list), "a c");
}

void TestLiveList::manyRowsLeavingAtOnce()
{
    // Every other row of 200 leaves (more runs than are removed one by one), then a block.
    LiveList list;
    list.setRemovalDelay(20ms);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList keys;
    // Keys k000 to k199, padded so that they all have three digits.
    for (int i = 0; i < 200; ++i)
        keys.append(QStringLiteral("k%1").arg(i, 3, 10, QLatin1Char('0')));
    apply(list, u'#' + keys.join(u','));
    list.applyValue();

    for (int i = 0; i < 200; i += 2)
        list.applyChildRemoved(ChildSnapshot(keys.at(i), {}));
    // Leaving rows still count as rows, so the number drops only when their time is over.
    QCOMPARE(list.rowCount(), 200);
    QTRY_COMPARE(list.rowCount(), 100);

    // With the even keys gone, k101, k103 up to k119 are neighbours and leave as one run of ten.
    for (int i = 101; i < 121; i += 2)
        list.applyChildRemoved(ChildSnapshot(keys.at(i), {}));
    // Added after k099, directly above the leaving run, so the run moves down a row while its
    // removal is pending. The count becomes 100 - 10 + 1 = 91.
    list.applyChildAdded(record(QStringLiteral("new"), QStringLiteral("new")), keys.at(99));
    QTRY_COMPARE(list.rowCount(), 91);
    QCOMPARE(shownRows(list), childRows(list));
    QCOMPARE(list.childCount(), 91);
}

// The list against the plain reading of the rules: positions found by walking the children from
// the start.
void TestLiveList::randomEventsKeepTheDatabaseOrder()
{
    // The reference order. Each step below makes the same change here and in the list.
    QList<ChildSnapshot> expected;
    const auto find = [&expected](const QString &key) {
        for (qsizetype i = 0; i < expected.size(); ++i) {
            if (expected.at(i).key() == key)
                return i;
        }
        return qsizetype(-1);
    };
    // No previous key gives position 0, otherwise the place after that key. An unknown key would
    // also give 0, unlike in the list, but somePrevious() hands out only keys that are held.
    const auto positionAfter = [&find](const std::optional<QString> &previous) {
        return previous ? find(*previous) + 1 : qsizetype(0);
    };

    LiveList list;
    list.setRemovalDelay(3ms);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<ChildSnapshot> initial;
    for (int i = 0; i < 150; ++i)
        initial.append(record(QStringLiteral("i%1").arg(i), QString()));
    list.applyChildrenLoaded(initial);
    expected = initial;

    // A fixed seed gives the same choice of events in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    int nextKey = 0;
    const auto someKey = [&] { return expected.at(random.bounded(expected.size())).key(); };
    // About one time in eight there is no previous key, so that placing a child first comes up
    // often enough.
    const auto somePrevious = [&]() -> std::optional<QString> {
        if (expected.isEmpty() || random.bounded(8) == 0)
            return std::nullopt;
        return someKey();
    };
    for (int step = 0; step < 2000; ++step) {
        // The first 200 events reach a list that shows nothing yet; the rest meet visible and
        // leaving rows.
        if (step == 200)
            list.applyValue();
        if (step % 40 == 0)
            QTest::qWait(4); // lets leaving rows go while others arrive
        // Below 20 children it only adds, so someKey() always has a child to pick. Otherwise four
        // in ten events add, three remove, one changes and two move.
        const int kind = expected.size() < 20 ? 0 : int(random.bounded(10));
        if (kind < 4) {
            const auto previous = somePrevious();
            const ChildSnapshot child = record(QStringLiteral("n%1").arg(nextKey++), QString());
            expected.insert(positionAfter(previous), child);
            list.applyChildAdded(child, previous);
        } else if (kind < 7) {
            const qsizetype at = find(someKey());
            list.applyChildRemoved(expected.at(at));
            expected.remove(at);
        } else if (kind < 8) {
            const ChildSnapshot child = record(someKey(), QString::number(step));
            expected[find(child.key())] = child;
            list.applyChildChanged(child);
        } else {
            const ChildSnapshot child = expected.at(find(someKey()));
            // A child cannot follow itself, so in that case it is moved to the front. The previous
            // key's position is looked up only after the child has been taken out, because that
            // can shift it by one.
            std::optional<QString> previous = somePrevious();
            if (previous == child.key())
                previous.reset();
            expected.remove(find(child.key()));
            expected.insert(positionAfter(previous), child);
            list.applyChildMoved(child, previous);
        }
        QCOMPARE(childRows(list), describe(expected));
    }
    // Waits until the last leaving rows are gone; only then can the shown rows equal the children.
    QTRY_COMPARE(list.rowCount(), int(expected.size()));
    QCOMPARE(shownRows(list), childRows(list));
}

// Every search text against a plain search of each row, everywhere and among other rows.
static void checkSearches(const LiveList &list)
{
    // Folds and scans each row on its own, so it can neither match across two rows nor use stale
    // text. The needles must be in lower case already, as only the row's text is folded here.
    const auto naive = [&list](const QByteArray &needle) {
        std::vector<int> rows;
        for (int row = 0; row < list.rowCount(); ++row) {
            const QString city = list.snapshotAt(row).child(QStringLiteral("city")).text();
            if (city.toLower().toUtf8().contains(needle))
                rows.push_back(row);
        }
        return rows;
    };
    // Chosen to hit one row, many or none, depending on the list: "zz" appears only after the
    // changes in searchOverManyPieces(), and the two bytes C3 A9 are a folded capital E with
    // acute.
    const QList<QByteArray> needles{"xy", "x", "y1", "1", "99x", "zz", "\xc3\xa9", "y12"};
    for (const QByteArray &needle : needles) {
        const std::vector<int> expected = naive(needle);
        QCOMPARE(list.rowsContaining(needle), expected);
        // Narrowing: among every other row.
        std::vector<int> among;
        // The rows to search among are given in ascending order, and the matches are expected in
        // that order too.
        for (int row = 0; row < list.rowCount(); row += 2)
            among.push_back(row);
        std::vector<int> narrowed;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(narrowed),
                     [](int row) { return row % 2 == 0; });
        QCOMPARE(list.rowsContaining(needle, &among), narrowed);
        // Among a few rows, which are looked at one by one.
        std::vector<int> few;
        // Rows 3, 43, 83 and so on: 33 of them in a list of 1300.
        for (int row = 3; row < list.rowCount(); row += 40)
            few.push_back(row);
        std::vector<int> fewMatching;
        std::copy_if(expected.begin(), expected.end(), std::back_inserter(fewMatching),
                     [](int row) { return row % 40 == 3; });
        QCOMPARE(list.rowsContaining(needle, &few), fewMatching);
    }
}

// The rows' folded texts lie in pieces of a few hundred rows, one text after another. A search
// finds exactly the rows whose own text holds the search text, across pieces that split as rows
// arrive and go when emptied: never a text that only the end of one row (or piece) and the start
// of the next would make, and never a row's text from before it changed.
void TestLiveList::searchOverManyPieces()
{
    LiveList list;
    list.setSearchField(QStringLiteral("city"));
    // With no delay a removed row is gone at once. The loops below that keep removing row 0 depend
    // on it: a row still leaving would be hit again and again, and the final counts are read
    // without waiting.
    list.setRemovalDelay(0ms);
    QAbstractItemModelTester tester(&list, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Rows whose texts end in "x" followed by rows starting "y": "xy" spans every pair.
    QList<ChildSnapshot> initial;
    for (int i = 0; i < 1300; ++i)
        initial.append(record(QStringLiteral("i%1").arg(i, 4, 10, QLatin1Char('0')),
                              i % 2 ? QStringLiteral("Y%1").arg(i) : QStringLiteral("%1X").arg(i)));
    list.applyChildrenLoaded(initial);
    list.applyValue();

    const auto check = [&list] { checkSearches(list); };
    check();
    // Row 0 is "0x" and row 1 is "y1"; laid end to end they read "0xy1", which holds "xy" although
    // neither row does.
    QVERIFY(list.rowsContaining("xy").empty());

    // A thousand rows in front split the first piece, more than once.
    QRandomGenerator random(7);
    // Each row is added at the very front, so the growth falls on the first piece. Half the texts
    // contain a letter beyond ASCII, whose folded form takes two bytes.
    for (int i = 0; i < 1000; ++i) {
        const QString city =
            random.bounded(2) ? QStringLiteral("y\u00c9%1").arg(i) : QStringLiteral("%1x").arg(i);
        list.applyChildAdded(record(QStringLiteral("f%1").arg(i), city), std::nullopt);
    }
    check();
    // Changed texts, longer and shorter, are found as they are now and not as they were.
    for (int i = 0; i < 300; ++i) {
        const int row = int(random.bounded(list.rowCount()));
        const QString key = list.snapshotAt(row).key();
        // "Y" is shorter than most texts and "ZZ" with the key is longer, so the texts stored
        // after the changed one have to shift both ways.
        list.applyChildChanged(record(key, random.bounded(2) ? QStringLiteral("Y") : "ZZ" + key));
        QCOMPARE(list.index(row).data(LiveList::FoldedSearchTextRole).toString(),
                 list.snapshotAt(row).child(QStringLiteral("city")).text().toLower());
    }
    check();
    // Whole pieces emptied, from the front and the middle.
    for (int i = 0; i < 900; ++i)
        list.applyChildRemoved(ChildSnapshot(list.snapshotAt(0).key(), {}));
    // The middle is worked out anew for each removal, as the list shrinks by one every time. 2300
    // rows less 900 and 600 leave the 800 checked below.
    for (int i = 0; i < 600; ++i)
        list.applyChildRemoved(ChildSnapshot(list.snapshotAt(list.rowCount() / 2).key(), {}));
    check();
    QCOMPARE(list.childCount(), 800);
    QCOMPARE(list.rowCount(), 800);
}

// A list long enough to be searched on two threads: each half's rows, in order, once.
void TestLiveList::searchOnTwoThreads()
{
    LiveList list;
    list.setSearchField(QStringLiteral("city"));
    QList<ChildSnapshot> many;
    // One row in three ends in "X" and the next starts with "Y", so "xy" would turn up at many row
    // borders if a search read across them.
    for (int i = 0; i < 70000; ++i)
        many.append(record(QStringLiteral("m%1").arg(i, 5, 10, QLatin1Char('0')),
                           i % 3 ? QStringLiteral("Y%1").arg(i) : QStringLiteral("%1X").arg(i)));
    list.applyChildrenLoaded(many);
    list.applyValue();
    QCOMPARE(list.rowCount(), 70000);
    // The comparisons need equal row numbers in equal order, so a row lost or found twice where
    // the halves meet would show.
    checkSearches(list);
}

void TestLiveList::rowRoles()
{
    // The fields named here get roles of their own; other names have none, as the -1 for vehicle
    // below shows.
    LiveList list({QStringLiteral("city"), QStringLiteral("price")});
    list.setSearchField(QStringLiteral("city"));
    list.applyChildAdded(record(QStringLiteral("k1"), QStringLiteral("LEEDS")), std::nullopt);
    list.applyValue();

    const QModelIndex row = list.index(0);
    QCOMPARE(row.data(LiveList::KeyRole).toString(), "k1");
    QCOMPARE(row.data(Qt::DisplayRole).toString(), "k1");
    QCOMPARE(row.data(list.fieldRole(QStringLiteral("city"))).toString(), "LEEDS");
    // The record has no price, and a missing field reads as the text "null" and not as an empty
    // string.
    QCOMPARE(row.data(list.fieldRole(QStringLiteral("price"))).toString(), "null");
    QCOMPARE(row.data(LiveList::FoldedSearchTextRole).toString(), "leeds");
    QCOMPARE(list.fieldRole(QStringLiteral("vehicle")), -1);
    QCOMPARE(list.roleNames().value(list.fieldRole(QStringLiteral("price"))), "price");

    // Folded texts follow changes and a new search field.
    list.applyChildChanged(
        ChildSnapshot(QStringLiteral("k1"), QJsonObject{{"city", "York"}, {"price", "Ab"}}));
    QCOMPARE(row.data(LiveList::FoldedSearchTextRole).toString(), "york");
    // No event comes with the new field, so the folded text has to be made again from the record
    // already held.
    list.setSearchField(QStringLiteral("price"));
    QCOMPARE(row.data(LiveList::FoldedSearchTextRole).toString(), "ab");
}

// The search field's folded text, however the record writes it: read straight from the text
// when it is plain ASCII, and the general way otherwise, with the same result.
void TestLiveList::foldedSearchText_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("folded");

    // The signs @ [ ` { are the direct neighbours of A-Z and a-z in ASCII. A fold with its range
    // off by one would turn @ into ` or [ into {.
    QTest::newRow("ASCII") << QByteArray(R"({"city":"LeEDs 12-Z_@[`{"})") << "leeds 12-z_@[`{";
    QTest::newRow("empty text") << QByteArray(R"({"city":""})") << "";
    QTest::newRow("escaped") << QByteArray(R"({"city":"Le\u0045ds \"Q\""})") << "leeds \"q\"";
    QTest::newRow("beyond ASCII") << QByteArray("{\"city\":\"\xC3\x85RHUS\"}") << "\u00e5rhus";
    // Folding makes this text longer: one letter of two bytes becomes an i and a combining dot,
    // three bytes together.
    QTest::newRow("capital I with dot") << QByteArray("{\"city\":\"\xC4\xB0ZM\"}") << "i\u0307zm";
    QTest::newRow("number") << QByteArray(R"({"city":12.5})") << "12.5";
    // A value that is not a string is searched as its JSON text, names included, so the A is
    // folded as well.
    QTest::newRow("object") << QByteArray(R"({"city":{"A":"B"}})") << R"({"a":"b"})";
    QTest::newRow("missing") << QByteArray(R"({"cityx":"A"})") << "null";
    // The name has to match as a whole: cityx is passed over and the search for the field goes on
    // to city.
    QTest::newRow("a name that starts the same first")
        << QByteArray(R"({"cityx":"A","city":"B"})") << "b";
    // The name is written with an escape for its t, so comparing the raw bytes with "city" would
    // miss it.
    QTest::newRow("escaped name") << QByteArray(R"({"ci\u0074y":"ABC"})") << "abc";
    QTest::newRow("not an object") << QByteArray(R"("City")") << "null";
}

void TestLiveList::foldedSearchText()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, folded);

    // Loaded at once (as the lists are) and added one by one.
    LiveList list;
    list.setSearchField(QStringLiteral("city"));
    list.applyChildrenLoaded(ChildEntries{{QStringLiteral("a"), json}});
    // Placed after a, so row 0 is the child loaded as text and row 1 the one added as a snapshot;
    // both must give the same result.
    list.applyChildAdded(ChildSnapshot::fromJson(QStringLiteral("b"), json), QStringLiteral("a"));
    list.applyValue();
    QCOMPARE(list.rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QCOMPARE(QString::fromUtf8(list.foldedSearchTextAt(row)), folded);
        // The record has to come back exactly as it was written, escapes included: folding must
        // not alter the stored text.
        QCOMPARE(list.snapshotAt(row).json(), json);
    }
}

QTEST_GUILESS_MAIN(TestLiveList)
#include "tst_livelist.moc"
