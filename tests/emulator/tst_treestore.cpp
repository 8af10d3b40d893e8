// The tree store in process: small objects kept as one row each must read, probe and take
// writes at, above and below them exactly as a row per scalar would, and a data folder of a
// row per scalar must still read and take writes.
#include "storage.h"
#include "treestore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace {

// The brackets let a bare scalar such as "top" be parsed as an array's one element. Text that is
// not valid JSON gives an undefined value.
QJsonValue parse(const QByteArray &json)
{
    return QJsonDocument::fromJson("[" + json + "]").array().at(0);
}

// Keys here are letters and digits mixed, never integers: Qt's compact text has them in the
// store's order.
QByteArray compact(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Empty parts are skipped, so both "" and "/" give the empty list, which is the root.
QStringList pathOf(const QString &text)
{
    return text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// A store in a temporary folder of its own. The tree uses the storage and the storage uses the
// folder, so the members stand in that order: destruction runs backwards and takes the tree first.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<Storage> storage;
    std::unique_ptr<TreeStore> tree;
    QString error;

    QString dataDir() const { return dir.filePath(QStringLiteral("data")); }

    // Can be called again after close() to open the same folder anew. The old tree goes first
    // because it points at the storage that is replaced next.
    bool open()
    {
        tree.reset();
        storage = std::make_unique<Storage>();
        if (!dir.isValid() || !storage->open(dataDir(), &error))
            return false;
        tree = std::make_unique<TreeStore>(storage.get());
        return tree->prepare(&error);
    }

    // The tree holds a plain pointer to the storage, so it has to go first.
    void close()
    {
        tree.reset();
        storage.reset();
    }

    // writes: a JSON array of [path, value] pairs, applied together as one update's writes.
    bool apply(const QByteArray &writes)
    {
        QList<TreeStore::Write> list;
        // The pairs keep their order, which matters when one write lies above another. A null
        // value is a delete.
        for (const QJsonValue &w : QJsonDocument::fromJson(writes).array())
            list.append({pathOf(w[0].toString()), w[1]});
        return tree->apply(list, &error);
    }

    // A failure comes back as text that no expected JSON equals, so the comparison fails and shows
    // the reason.
    QByteArray read(const QStringList &path)
    {
        QByteArray json;
        if (!tree->readJson(path, &json, &error))
            return "read failed: " + error.toUtf8();
        return json;
    }
};

// Every place in expected, and places beside and below them that hold nothing, read and probe
// as expected says.
void verifyTree(Store &store, const QJsonValue &expected)
{
    // A null value stands for a place that holds nothing.
    struct Place {
        QStringList path;
        QJsonValue value;
    };
    QList<Place> places{{{}, expected}};
    // The list grows while it is walked, starting from the root alone, so the loop goes by index
    // and asks for the size each time.
    for (qsizetype i = 0; i < places.size(); ++i) {
        // A copy, because the appends below may move the list's elements while the place is still
        // in use.
        const Place place = places.at(i);
        const QString where = QLatin1Char('/') + place.path.join(QLatin1Char('/'));
        QCOMPARE(store.read(place.path), compact(place.value));
        bool exists = false;
        QJsonValue scalar;
        QVERIFY2(store.tree->probe(place.path, &exists, &scalar, &store.error),
                 qPrintable(store.error));
        // The root is exempt: it may be reported either way, whatever it holds.
        QVERIFY2(exists == !place.value.isNull() || place.path.isEmpty(), qPrintable(where));
        // Only a scalar is handed out by probe(). With Base, /s gives "top", while /g exists but
        // leaves the value undefined, just as an empty place does.
        QVERIFY2(scalar == (place.value.isObject() || place.value.isNull()
                                ? QJsonValue(QJsonValue::Undefined)
                                : place.value),
                 qPrintable(where));
        // Each place gets an unused child, and that child gets one too; the limit ends the chain
        // at paths of six keys.
        if (place.path.size() < 6) // nothing lies below a scalar, nor at an unused key
            places.append({place.path + QStringList{QStringLiteral("none")}, QJsonValue()});
        if (place.value.isObject()) {
            const QJsonObject object = place.value.toObject();
            for (auto it = object.begin(); it != object.end(); ++it)
                places.append({place.path + QStringList{it.key()}, it.value()});
        }
    }
}

// Two objects side by side, one with another object inside, and a scalar at the top give the rows
// below something to write at, above, below and beside.
const QByteArray Base = R"({"g":{"r1":{"city":"A","price":"5","tag":{"x":1,"y":true}},
                               "r2":{"city":"B"}},"s":"top"})";

} // namespace

class TestTreeStore final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void writesAroundSmallObjects_data();
    void writesAroundSmallObjects();
    void recordsAreRowsOfTheirOwn();
    void readsInKeyOrder_data();
    void readsInKeyOrder();
    void folderOfScalarRowsIsRead();
};

void TestTreeStore::writesAroundSmallObjects_data()
{
    QTest::addColumn<QByteArray>("writes");
    QTest::addColumn<QByteArray>("expected");
    const auto row = [](const char *name, const QByteArray &writes, const QByteArray &expected) {
        QTest::newRow(name) << writes << expected;
    };
    // With no writes the store must give back Base itself, the starting point of the other rows.
    row("none", "[]", Base);
    row("scalar inside", R"([["g/r1/price","7"]])",
        R"({"g":{"r1":{"city":"A","price":"7","tag":{"x":1,"y":true}},"r2":{"city":"B"}},
            "s":"top"})");
    row("scalar two levels inside", R"([["g/r1/tag/x",2]])",
        R"({"g":{"r1":{"city":"A","price":"5","tag":{"x":2,"y":true}},"r2":{"city":"B"}},
            "s":"top"})");
    row("new object inside", R"([["g/r1/new",{"a":1}]])",
        R"({"g":{"r1":{"city":"A","new":{"a":1},"price":"5","tag":{"x":1,"y":true}},
            "r2":{"city":"B"}},"s":"top"})");
    // City was the scalar "A". A write below it replaces the scalar with an object, since a place
    // holds a value or children, not both.
    row("below a scalar inside", R"([["g/r1/city/part",1]])",
        R"({"g":{"r1":{"city":{"part":1},"price":"5","tag":{"x":1,"y":true}},
            "r2":{"city":"B"}},"s":"top"})");
    row("below a scalar two levels inside", R"([["g/r1/tag/x/deep","v"]])",
        R"({"g":{"r1":{"city":"A","price":"5","tag":{"x":{"deep":"v"},"y":true}},
            "r2":{"city":"B"}},"s":"top"})");
    row("delete inside", R"([["g/r1/tag/x",null]])",
        R"({"g":{"r1":{"city":"A","price":"5","tag":{"y":true}},"r2":{"city":"B"}},
            "s":"top"})");
    row("delete an object inside", R"([["g/r1/tag",null]])",
        R"({"g":{"r1":{"city":"A","price":"5"},"r2":{"city":"B"}},"s":"top"})");
    // An object without members does not exist, so r2 goes together with its only member.
    row("delete the last member", R"([["g/r2/city",null]])",
        R"({"g":{"r1":{"city":"A","price":"5","tag":{"x":1,"y":true}}},"s":"top"})");
    // One path has nothing along it, the other runs through the scalar city. Neither delete may
    // create an object on its way or take the scalar away.
    row("delete what is not there", R"([["g/r1/nothing/here",null],["g/r1/city/x",null]])", Base);
    // A write at an object replaces it whole; city, price and tag are not merged into the new
    // value.
    row("at", R"([["g/r1",{"z":1}]])", R"({"g":{"r1":{"z":1},"r2":{"city":"B"}},"s":"top"})");
    row("at, a scalar", R"([["g/r1","flat"]])",
        R"({"g":{"r1":"flat","r2":{"city":"B"}},"s":"top"})");
    row("at, deleted", R"([["g/r1",null]])", R"({"g":{"r2":{"city":"B"}},"s":"top"})");
    row("above", R"([["g",{"r3":{"a":"b"}}]])", R"({"g":{"r3":{"a":"b"}},"s":"top"})");
    row("above, deleted", R"([["g",null]])", R"({"s":"top"})");
    // The third write leaves r2 empty and the fourth fills it again, so r2 must end up with new
    // alone.
    row("several inside one update",
        R"([["g/r1/price","8"],["g/r1/tag/y",false],["g/r2/city",null],["g/r2/new","n"]])",
        R"({"g":{"r1":{"city":"A","price":"8","tag":{"x":1,"y":false}},"r2":{"new":"n"}},
            "s":"top"})");
    // The keys here are a"b and c\d, which JSON text can only hold escaped. The later writes name
    // them unescaped in their paths and must still find them.
    row("keys written escaped", R"([["g/q",{"a\"b":{"é":1},"c\\d":2}],["g/q/a\"b/é",3],
                                    ["g/q/c\\d/x",4]])",
        R"({"g":{"q":{"a\"b":{"é":3},"c\\d":{"x":4}},
                 "r1":{"city":"A","price":"5","tag":{"x":1,"y":true}},"r2":{"city":"B"}},
            "s":"top"})");
    // Later writes build on earlier ones of the same update: the new r1 wipes out the price, then
    // n joins m inside it.
    row("inside, then at, then inside again",
        R"([["g/r1/price","8"],["g/r1",{"k":{"m":1}}],["g/r1/k/n",2]])",
        R"({"g":{"r1":{"k":{"m":1,"n":2}},"r2":{"city":"B"}},"s":"top"})");
}

void TestTreeStore::writesAroundSmallObjects()
{
    QFETCH(QByteArray, writes);
    QFETCH(QByteArray, expected);
    Store store;
    QVERIFY2(store.open(), qPrintable(store.error));
    QVERIFY2(store.tree->apply({{{}, parse(Base)}}, &store.error), qPrintable(store.error));
    QVERIFY2(store.apply(writes), qPrintable(store.error));
    verifyTree(store, parse(expected));
    // A second round of writes finds what the first one left.
    QVERIFY2(store.apply(R"([["g/r2/again",{"p":"q"}]])"), qPrintable(store.error));
    // JSON objects are values, so each changed copy is put back from the inside out. Where a row
    // deleted r2 or g, the lookup gives an empty object and the path is built anew, just as the
    // store has to do.
    QJsonObject after = parse(expected).toObject();
    QJsonObject g = after.value(QStringLiteral("g")).toObject();
    QJsonObject r2 = g.value(QStringLiteral("r2")).toObject();
    r2.insert(QStringLiteral("again"), QJsonObject{{QStringLiteral("p"), QStringLiteral("q")}});
    g.insert(QStringLiteral("r2"), r2);
    after.insert(QStringLiteral("g"), g);
    verifyTree(store, after);
}

void TestTreeStore::recordsAreRowsOfTheirOwn()
{
    // A location of small records reads a row per record; a large object stays a row per
    // scalar, so that a write inside it does not rewrite all of it.
    Store store;
    QVERIFY2(store.open(), qPrintable(store.error));
    QJsonObject records;
    for (int i = 0; i < 100; ++i)
        records.insert(QStringLiteral("k%1").arg(i),
                       QJsonObject{{QStringLiteral("city"), QStringLiteral("C%1").arg(i)},
                                   {QStringLiteral("price"), QString::number(i)}});
    QJsonObject large;
    // The values alone come to 200 times 20, or 4000 characters, which is too much for one row.
    for (int i = 0; i < 200; ++i)
        large.insert(QStringLiteral("f%1").arg(i), QString(20, QLatin1Char('x')));
    records.insert(QStringLiteral("large"), large);
    QVERIFY2(store.tree->apply({{{QStringLiteral("list")}, records}}, &store.error),
             qPrintable(store.error));
    // One row for each of the 100 small records and one for each of the 200 scalars in large. A
    // row per scalar throughout would give 400, and large as a single row 101.
    QCOMPARE(store.tree->leafCount(), qint64(100 + 200));
    verifyTree(store, QJsonObject{{QStringLiteral("list"), records}});
}

void TestTreeStore::readsInKeyOrder_data()
{
    // Paths sort by their bytes; keys by number first, then as text. Where the two differ, at
    // any level and among small objects, one row each, or scalars, a read is still in key order.
    // "BIG" stands for a string too large for its object to be one row.
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("expected");
    // By bytes 10 comes before 2 and 2 before 9; by number the order is 2, 9, 10.
    QTest::newRow("numbers, top") << QByteArray(R"({"9":"a","10":"b","2":{"x":1}})") << ""
                                  << QByteArray(R"({"2":{"x":1},"9":"a","10":"b"})");
    QTest::newRow("numbers among records")
        << QByteArray(R"({"g":{"10":{"a":1},"9":{"a":2},"x":{"a":3}}})") << "g"
        << QByteArray(R"({"9":{"a":2},"10":{"a":1},"x":{"a":3}})");
    // The long string keeps r from being one row, so its members are stored apart and the read has
    // to put a scalar, an object and the long string in order.
    QTest::newRow("numbers inside a large object")
        << QByteArray(R"({"g":{"r":{"10":"BIG","9":{"a":1},"8":"c"}}})") << ""
        << QByteArray(R"({"g":{"r":{"8":"c","9":{"a":1},"10":"BIG"}}})");
    // A hyphen sorts before a slash, so by bytes the path /a-b/x comes before /a/x, while the key
    // a comes before a-b.
    QTest::newRow("a key and a longer one") << QByteArray(R"({"a":{"x":1},"a-b":{"x":2}})") << ""
                                            << QByteArray(R"({"a":{"x":1},"a-b":{"x":2}})");
    // A space also sorts before a slash, so the same clash arises two levels down, in an object
    // too large for one row.
    QTest::newRow("a key and a longer one, deeper")
        << QByteArray(R"({"g":{"r":{"a":{"x":"BIG"},"a b":{"y":2},"b":3}}})") << "g"
        << QByteArray(R"({"r":{"a":{"x":"BIG"},"a b":{"y":2},"b":3}})");
    // Here both orders agree. Going from /g/r/a/b/c to /g/r/d, the read must close b and a before
    // it writes d, then r before s, and g before t.
    QTest::newRow("in order, closing several levels")
        << QByteArray(R"({"g":{"r":{"a":{"b":{"c":"BIG"}},"d":1},"s":2},"t":3})") << ""
        << QByteArray(R"({"g":{"r":{"a":{"b":{"c":"BIG"}},"d":1},"s":2},"t":3})");
}

void TestTreeStore::readsInKeyOrder()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, path);
    QFETCH(QByteArray, expected);
    const QByteArray big = '"' + QByteArray(3000, 'x') + '"';
    // The quotes are replaced along with the word, because big brings its own.
    stored.replace("\"BIG\"", big);
    expected.replace("\"BIG\"", big);
    Store store;
    QVERIFY2(store.open(), qPrintable(store.error));
    QVERIFY2(store.tree->apply({{{}, parse(stored)}}, &store.error), qPrintable(store.error));
    // Compared as raw text: parsing the result would sort its members and hide a wrong order.
    QCOMPARE(store.read(pathOf(path)), expected);
}

void TestTreeStore::folderOfScalarRowsIsRead()
{
    // A folder an earlier emulator wrote: a row per scalar, schema 3.
    Store store;
    // The first opening creates the tables, which are then filled by hand as the older layout had
    // them.
    QVERIFY2(store.open(), qPrintable(store.error));
    {
        // The query lives in a block of its own so that it is gone before close() takes the
        // database away.
        QSqlQuery q(store.storage->database());
        // Values are stored as JSON text, so strings carry their quotes and 1 and true do not.
        static const char *const rows[][2] = {{"/g/r1/city", R"("A")"}, {"/g/r1/price", R"("5")"},
                                              {"/g/r1/tag/x", "1"},     {"/g/r1/tag/y", "true"},
                                              {"/g/r2/city", R"("B")"}, {"/s", R"("top")"}};
        for (const auto &[path, value] : rows) {
            q.prepare(QStringLiteral("INSERT INTO leaves(path, value) VALUES(?, ?)"));
            q.addBindValue(QString::fromUtf8(path));
            q.addBindValue(QString::fromUtf8(value));
            QVERIFY(q.exec());
        }
        // Marks the folder as schema 3, so that the next opening has to treat it as an older one.
        QVERIFY(q.exec(QStringLiteral("UPDATE meta SET value='3' WHERE key='schema_version'")));
    }
    store.close();
    QVERIFY2(store.open(), qPrintable(store.error));
    {
        QSqlQuery q(store.storage->database());
        QVERIFY(q.exec(QStringLiteral("SELECT value FROM meta WHERE key='schema_version'")));
        QVERIFY(q.next());
        // Opening the folder must have brought the stored version up to the current one.
        QCOMPARE(q.value(0).toInt(), Storage::SchemaVersion);
    }
    // The six scalar rows spell out the same tree as Base, so they must read and probe exactly
    // like it.
    verifyTree(store, parse(Base));
    // One write goes into an object held as scalar rows, the other adds a new object beside them,
    // so old and new rows must work together in one tree.
    QVERIFY2(store.apply(R"([["g/r1/tag/x",2],["g/r3",{"a":"b"}]])"), qPrintable(store.error));
    verifyTree(store, parse(R"({"g":{"r1":{"city":"A","price":"5","tag":{"x":2,"y":true}},
                             "r2":{"city":"B"},"r3":{"a":"b"}},"s":"top"})"));
}

QTEST_GUILESS_MAIN(TestTreeStore)
#include "tst_treestore.moc"
