/*
 * Checks JsonTree and JsonWriter together: a case parses JSON text, in most tests runs a tree
 * operation on it, and compares the bytes JsonWriter makes of the result. The _data slots fill
 * tables, and Qt Test runs the slot of the same name once for every row. Since the writer takes
 * part in every comparison, a change in its member order or number format shows in the tree tests
 * too.
 */
#include "jsontree.h"
#include "jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

namespace {
// QJsonDocument takes only an object or an array at the top, so the text is wrapped: 2 is parsed
// as [2] and element 0 taken out. Text that does not parse gives an empty array, whose element 0
// is Undefined.
QJsonValue parse(const char *json)
{
    return QJsonDocument::fromJson(QByteArray("[") + json + "]").array().at(0);
}
} // namespace

class TestJsonTree final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void normalized_data();
    void normalized();
    void setAt_data();
    void setAt();
    void mergeAt();
    void writerOrdersAndEscapes();
};

void TestJsonTree::normalized_data()
{
    QTest::addColumn<QByteArray>("in");
    QTest::addColumn<QByteArray>("out");
    QTest::newRow("scalar") << QByteArray("\"x\"") << QByteArray("\"x\"");
    QTest::newRow("null member vanishes")
        << QByteArray(R"({"a":null,"b":1})") << QByteArray(R"({"b":1})");
    // Emptiness travels upwards: c is empty, which empties b and then the root, and that is
    // written as null.
    QTest::newRow("empty object vanishes")
        << QByteArray(R"({"a":{},"b":{"c":{}}})") << QByteArray("null");
    // Indexes become keys, and the null at index 1 leaves a gap instead of moving "z" down.
    QTest::newRow("array becomes object")
        << QByteArray(R"(["x",null,"z"])") << QByteArray(R"({"0":"x","2":"z"})");
    QTest::newRow("integer keys first")
        << QByteArray(R"({"b":1,"10":2,"2":3})") << QByteArray(R"({"2":3,"10":2,"b":1})");
}

void TestJsonTree::normalized()
{
    QFETCH(QByteArray, in);
    QFETCH(QByteArray, out);
    QCOMPARE(JsonWriter::write(JsonTree::normalized(parse(in))), out);
}

void TestJsonTree::setAt_data()
{
    QTest::addColumn<QByteArray>("root");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("replace root") << QByteArray(R"({"a":1})") << QStringList() << QByteArray("2")
                                  << QByteArray("2");
    QTest::newRow("deep create") << QByteArray("null") << QStringList{"a", "b"} << QByteArray("1")
                                 << QByteArray(R"({"a":{"b":1}})");
    QTest::newRow("leaf replaced by object") << QByteArray(R"({"a":"x"})") << QStringList{"a", "b"}
                                             << QByteArray("1") << QByteArray(R"({"a":{"b":1}})");
    QTest::newRow("delete last child removes parent")
        << QByteArray(R"({"a":{"b":1},"c":2})") << QStringList{"a", "b"} << QByteArray("null")
        << QByteArray(R"({"c":2})");
    // The counterpart of the row where a leaf gives way to an object: only a real value may do
    // that, a deletion may not.
    QTest::newRow("delete below a leaf keeps it")
        << QByteArray(R"({"B":2})") << QStringList{"B", "x"} << QByteArray("null")
        << QByteArray(R"({"B":2})");
    QTest::newRow("set removes unnamed")
        << QByteArray(R"({"r":{"x":1,"y":2}})") << QStringList{"r"} << QByteArray(R"({"x":3})")
        << QByteArray(R"({"r":{"x":3}})");
}

void TestJsonTree::setAt()
{
    QFETCH(QByteArray, root);
    QFETCH(QStringList, path);
    QFETCH(QByteArray, value);
    QFETCH(QByteArray, expected);
    QCOMPARE(JsonWriter::write(JsonTree::setAt(parse(root), path, parse(value))), expected);
}

void TestJsonTree::mergeAt()
{
    const QJsonValue root = parse(R"({"r":{"x":1,"y":2,"z":{"q":1}}})");
    // x is replaced, y goes by its null, z/w reaches into z without touching q, and n is new.
    const QJsonValue merged =
        JsonTree::mergeAt(root, {"r"}, parse(R"({"x":5,"y":null,"z/w":2,"n":{"m":1}})").toObject());
    const QByteArray expected = R"({"r":{"n":{"m":1},"x":5,"z":{"q":1,"w":2}}})";
    QCOMPARE(JsonWriter::write(merged), expected);
}

void TestJsonTree::writerOrdersAndEscapes()
{
    const QJsonValue escaped = parse(R"({"s":"a\"b\\c\n\u0001é"})");
    QCOMPARE(JsonWriter::write(escaped), QByteArray("{\"s\":\"a\\\"b\\\\c\\n\\u0001\xc3\xa9\"}"));
    // Escapes first and last, none between.
    QCOMPARE(JsonWriter::write(QJsonValue(QStringLiteral("\t\u007fxy\b\f\r"))),
             QByteArray("\"\\t\\u007fxy\\b\\f\\r\""));
    // 1e21 gains a plus sign, while 12345678901, too large for 32 bits, keeps all its digits.
    QCOMPARE(JsonWriter::write(parse("[1.5,-0.25,1e21,12345678901]")),
             QByteArray("[1.5,-0.25,1e+21,12345678901]"));
}

QTEST_GUILESS_MAIN(TestJsonTree)
#include "tst_jsontree.moc"
