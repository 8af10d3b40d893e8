/*
 * Checks that ChildSnapshot gives the same answers whether it is built from a parsed QJsonValue,
 * from raw JSON bytes or from a list of child entries. fieldText() runs a table of records through
 * the first two ways and looks up one field in both snapshots. wholeLocation() covers the third:
 * it joins children into one object and compares that with a snapshot of the equivalent text.
 */
#include "childsnapshot.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

class TestChildSnapshot final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fieldText_data();
    void fieldText();
    void wholeLocation();
};

// What a screen shows for one field of a stored record.
void TestChildSnapshot::fieldText_data()
{
    QTest::addColumn<QByteArray>("record"); // JSON
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<QString>("text");

    const QByteArray charge =
        R"({"id":"1700000000000000","city":"Leeds","location":"  M62 ","vehicle":"","price":3.5,)"
        R"("open":true,"lanes":{"a":1}})";
    QTest::newRow("text as stored, blanks kept") << charge << "location" << true << "  M62 ";
    QTest::newRow("empty text is not absent") << charge << "vehicle" << true << "";
    // An absent field also gives the text "null", so exists() is what tells it from a stored
    // "null" as in the row for {"city":"null"}.
    QTest::newRow("missing field") << charge << "noplate" << false << "null";
    QTest::newRow("number") << charge << "price" << true << "3.5";
    QTest::newRow("boolean") << charge << "open" << true << "true";
    QTest::newRow("object as compact JSON") << charge << "lanes" << true << R"({"a":1})";
    QTest::newRow("the text \"null\" is still a value")
        << QByteArray(R"({"city":"null"})") << "city" << true << "null";
    QTest::newRow("child of a leaf") << QByteArray(R"("just text")") << "city" << false << "null";
    QTest::newRow("spaced text, escapes in names and values")
        << QByteArray("{ \"ci\\u0074y\" : \"Le\\\"eds\\n\" , \"n\" : { \"a\" : [ 1 ] } }") << "city"
        << true << "Le\"eds\n";
    QTest::newRow("a name inside a nested value is not a field")
        << QByteArray(R"({"lanes":{"city":"x"},"c":"{\"city\":1}"})") << "city" << false << "null";
}

void TestChildSnapshot::fieldText()
{
    QFETCH(QByteArray, record);
    QFETCH(QString, field);
    QFETCH(bool, exists);
    QFETCH(QString, text);

    // Wrapped in an array so that a bare string parses too.
    const QJsonValue value = QJsonDocument::fromJson("[" + record + "]").array().at(0);
    // A snapshot made from a value, and one holding the text as the server sent it.
    for (const ChildSnapshot &snapshot :
         {ChildSnapshot("key1", value), ChildSnapshot::fromJson("key1", record)}) {
        const ChildSnapshot child = snapshot.child(field);
        QCOMPARE(child.key(), field);
        QCOMPARE(child.exists(), exists);
        QCOMPARE(child.text(), text);
        // Checked after the lookup: the parent keeps its whole value even when the child was
        // absent.
        QVERIFY(snapshot.exists());
        QCOMPARE(snapshot.value(), value);
    }
    QCOMPARE(ChildSnapshot("gone", QJsonValue::Undefined).text(), "null");
    // JSON null and empty input both count as absent, like Undefined above.
    QVERIFY(!ChildSnapshot::fromJson("gone", "null").exists());
    QVERIFY(!ChildSnapshot::fromJson("gone", {}).exists());
}

// A location's value made from the cache's children: the same answers as from its text.
void TestChildSnapshot::wholeLocation()
{
    // Keys are given unescaped and values as JSON text. The joined text keeps the list's order, 7
    // before 10, where a QJsonObject would sort "10" first, and escapes the quote in a"b.
    ChildEntries children{{"7", R"({"city":"Hull"})"}, {"10", "3"}, {"a\"b", R"("x")"}};
    const ChildSnapshot location = ChildSnapshot::fromChildren("TollGatePrice", children);
    const QByteArray text = R"({"7":{"city":"Hull"},"10":3,"a\"b":"x"})";
    QCOMPARE(location.json(), text);
    QCOMPARE(location.value(), ChildSnapshot::fromJson("TollGatePrice", text).value());
    QCOMPARE(location.text(), QString::fromUtf8(text));
    QVERIFY(location.exists());
    QCOMPARE(location.child("7").child("city").text(), "Hull");
    QCOMPARE(location.child("10").text(), "3");
    QCOMPARE(location.child("a\"b").text(), "x");
    QVERIFY(!location.child("8").exists());
    QVERIFY(!location.child("zz").exists());
    // The snapshot keeps what it was given when the list changes afterwards.
    children.removeFirst();
    QCOMPARE(location.json(), text);
}

QTEST_GUILESS_MAIN(TestChildSnapshot)
#include "tst_childsnapshot.moc"
