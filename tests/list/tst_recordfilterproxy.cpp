#include "livelist.h"
#include "recordfilterproxy.h"
#include "recordlistmembers.h"
#include "viewcharges.h"

#include <QAbstractItemModelTester>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

using namespace std::chrono_literals;

namespace {

ChildSnapshot charge(const QString &key, const QString &city)
{
    QJsonObject fields{{"location", "Gate " + key}, {"price", "2"}};
    if (!city.isNull())
        fields.insert(QStringLiteral("city"), city);
    return ChildSnapshot(key, fields);
}

// Keys of the rows a model shows, in order.
QString keys(const QAbstractItemModel &model)
{
    QStringList keys;
    for (int row = 0; row < model.rowCount(); ++row)
        keys.append(model.index(row, 0).data(LiveList::KeyRole).toString());
    return keys.join(u' ');
}

// A loaded list of charges, each given as "key:city" ("key" alone has no city).
void load(LiveList &list, const QStringList &charges)
{
    QList<ChildSnapshot> children;
    for (const QString &entry : charges) {
        const QStringList parts = entry.split(u':');
        children.append(charge(parts.at(0), parts.size() > 1 ? parts.at(1) : QString()));
    }
    list.applyChildrenLoaded(children);
    list.applyValue();
}

} // namespace

class TestRecordFilterProxy final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void searches_data();
    void searches();
    void recordsArriveWhileSearching();
    void leavingRowUnderSearch();
    void narrowingAfterLiveChanges();
    void followsRandomEvents();
};

void TestRecordFilterProxy::searches_data()
{
    QTest::addColumn<bool>("showAllWhenEmpty");
    QTest::addColumn<QStringList>("searches"); // typed one after the other
    QTest::addColumn<QString>("shown");        // after the last one

    QTest::newRow("empty, all") << true << QStringList{""} << "a b c d e f";
    QTest::newRow("empty, none") << false << QStringList{""} << "";
    QTest::newRow("any case, in key order") << false << QStringList{"LEE"} << "a b c e";
    QTest::newRow("typing narrows")
        << false << QStringList{"l", "le", "lee", "leed", "leeds "} << "c";
    QTest::newRow("leading blank") << true << QStringList{" "} << "c e";
    QTest::newRow("missing city reads null") << true << QStringList{"nul"} << "d";
    QTest::newRow("erasing widens again")
        << true << QStringList{"brad", "bra", "br", "b", ""} << "a b c d e f";
    QTest::newRow("cleared, none") << false << QStringList{"york", ""} << "";
    QTest::newRow("nothing matches") << true << QStringList{"zzz"} << "";
}

// Typing into the search box of a list, once through the folded texts the list keeps and once
// through each row's record: both give the same rows.
void TestRecordFilterProxy::searches()
{
    QFETCH(bool, showAllWhenEmpty);
    QFETCH(QStringList, searches);
    QFETCH(QString, shown);

    const QStringList charges{"a:Leeds", "b:leeds",          "c:North LEEDS ",
                              "d",       "e:Bradford Leeds", "f:York"};
    const auto rule =
        showAllWhenEmpty ? RecordFilter::EmptySearch::ShowAll : RecordFilter::EmptySearch::ShowNone;
    for (const bool foldedTexts : {true, false}) {
        LiveList list;
        if (foldedTexts)
            list.setSearchField(QStringLiteral("city"));
        load(list, charges);
        RecordFilterProxy proxy;
        QAbstractItemModelTester tester(&proxy,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setFilter(RecordFilter(QStringLiteral("city"), rule));
        proxy.setSourceModel(&list);
        for (const QString &search : searches)
            proxy.setFilter(RecordFilter(QStringLiteral("city"), rule, search));
        QCOMPARE(keys(proxy), shown);
    }
}

// A client's look-up follows the database while a search is active: new and changed records
// show at once when they match, and only then.
void TestRecordFilterProxy::recordsArriveWhileSearching()
{
    const RecordListMembers members = viewcharges::listMembers();
    LiveList list(members.fieldsRead);
    list.setSearchField(members.filterField);
    RecordFilterProxy proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&list);
    proxy.setFilter(members.filterFor(QStringLiteral("lee")));
    load(list, {"a:Leeds", "c:York", "e:Leeds"});
    QCOMPARE(keys(proxy), "a e");

    list.applyChildAdded(charge("b", "LEEDS"), QStringLiteral("a"));
    QCOMPARE(keys(proxy), "a b e");
    list.applyChildAdded(charge("d", "Hull"), QStringLiteral("c"));
    QCOMPARE(keys(proxy), "a b e");
    list.applyChildChanged(charge("d", "Leek"));
    QCOMPARE(keys(proxy), "a b d e");
    list.applyChildChanged(charge("a", "Hull"));
    QCOMPARE(keys(proxy), "b d e");
    list.applyChildMoved(charge("e", "Leeds"), std::nullopt);
    QCOMPARE(keys(proxy), "e b d");
}

// A matching record that is removed keeps its card until it leaves; one that did not match
// never shows.
void TestRecordFilterProxy::leavingRowUnderSearch()
{
    LiveList list;
    list.setSearchField(QStringLiteral("city"));
    list.setRemovalDelay(50ms);
    RecordFilterProxy proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&list);
    load(list, {"a:Leeds", "b:York", "c:Leeds"});
    proxy.setFilter(RecordFilter(QStringLiteral("city"), RecordFilter::EmptySearch::ShowNone,
                                 QStringLiteral("leeds")));

    list.applyChildRemoved(charge("a", "Leeds"));
    list.applyChildRemoved(charge("b", "York"));
    QCOMPARE(keys(proxy), "a c");
    QVERIFY(proxy.index(0, 0).data(LiveList::LeavingRole).toBool());
    QTRY_COMPARE(keys(proxy), "c");
    // The only match leaving leaves the list blank, though other records are held.
    list.applyChildRemoved(charge("c", "Leeds"));
    list.applyChildAdded(charge("d", "York"), std::nullopt);
    QTRY_COMPARE(proxy.rowCount(), 0);
    QCOMPARE(list.childCount(), 1);
}

// Typing one more letter looks only among the rows shown; those must be the rows that match
// now, after the records that arrived, changed and left while the shorter text was shown.
void TestRecordFilterProxy::narrowingAfterLiveChanges()
{
    for (const bool foldedTexts : {true, false}) {
        LiveList list;
        if (foldedTexts)
            list.setSearchField(QStringLiteral("city"));
        list.setRemovalDelay(0ms);
        RecordFilterProxy proxy;
        QAbstractItemModelTester tester(&proxy,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        proxy.setSourceModel(&list);
        load(list, {"a:Leeds", "b:York", "c:Leek", "d:Hull"});
        const auto search = [&proxy](const QString &text) {
            proxy.setFilter(
                RecordFilter(QStringLiteral("city"), RecordFilter::EmptySearch::ShowNone, text));
        };
        search(QStringLiteral("le"));
        QCOMPARE(keys(proxy), "a c");
        list.applyChildChanged(charge("b", "LEEDS")); // comes in
        list.applyChildChanged(charge("a", "Hull"));  // goes
        list.applyChildAdded(charge("e", "leeds"), QStringLiteral("d"));
        list.applyChildAdded(charge("f", "Lee"), std::nullopt);
        list.applyChildRemoved(charge("c", "Leek"));
        list.applyChildMoved(charge("e", "leeds"), std::nullopt);
        QCOMPARE(keys(proxy), "e f b");
        search(QStringLiteral("lee"));
        QCOMPARE(keys(proxy), "e f b");
        search(QStringLiteral("leed"));
        QCOMPARE(keys(proxy), "e b");
        list.applyChildChanged(charge("d", "Leeds"));
        search(QStringLiteral("LEEDS"));
        QCOMPARE(keys(proxy), "e b d");
        // Erasing widens to every row that holds the shorter text ("Hull" too).
        search(QStringLiteral("l"));
        QCOMPARE(keys(proxy), "e f a b d");
    }
}

// The proxy against a plain filter of the list, over thousands of rows (many blocks of the
// proxy's map, pieces of the list's texts) and random events, typing and erasing in between.
void TestRecordFilterProxy::followsRandomEvents()
{
    LiveList list;
    list.setSearchField(QStringLiteral("city"));
    list.setRemovalDelay(0ms);
    RecordFilterProxy proxy;
    QAbstractItemModelTester tester(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
    proxy.setSourceModel(&list);
    QRandomGenerator random(99);
    const QStringList cities{"Leeds", "York", "Hull", "Selby", "Leek", "Ely"};
    const auto city = [&] { return cities.at(random.bounded(cities.size())); };
    QList<ChildSnapshot> initial;
    for (int i = 0; i < 5000; ++i)
        initial.append(charge(QStringLiteral("k%1").arg(i), city()));
    list.applyChildrenLoaded(initial);
    list.applyValue();

    const auto expected = [&list, &proxy] {
        QStringList keys;
        for (int row = 0; row < list.rowCount(); ++row) {
            if (proxy.filter().matches(list.snapshotAt(row)))
                keys.append(list.snapshotAt(row).key());
        }
        return keys.join(u' ');
    };
    const QStringList typed{"", "l", "le", "lee", "le", "e", "el", "ely", "", "y"};
    int nextKey = 0;
    for (int step = 0; step < 3000; ++step) {
        if (step % 300 == 0) {
            proxy.setFilter(RecordFilter(QStringLiteral("city"), RecordFilter::EmptySearch::ShowAll,
                                         typed.at(step / 300)));
            QCOMPARE(keys(proxy), expected());
        }
        if (step % 50 == 49)
            QCOMPARE(keys(proxy), expected());
        const QString someKey = list.snapshotAt(int(random.bounded(list.rowCount()))).key();
        switch (random.bounded(4)) {
        case 0:
            list.applyChildAdded(charge(QStringLiteral("n%1").arg(nextKey++), city()),
                                 random.bounded(3) ? std::optional(someKey) : std::nullopt);
            break;
        case 1:
            list.applyChildRemoved(charge(someKey, QString()));
            break;
        case 2:
            list.applyChildChanged(charge(someKey, city()));
            break;
        default:
            list.applyChildMoved(charge(someKey, city()), std::nullopt);
            break;
        }
    }
    QCOMPARE(keys(proxy), expected());
}

QTEST_GUILESS_MAIN(TestRecordFilterProxy)
#include "tst_recordfilterproxy.moc"
