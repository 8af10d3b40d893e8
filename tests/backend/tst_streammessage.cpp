/*
 * Gives StreamMessage::parse() an event type with its raw data and checks the kind, path, value
 * and text that come back. A put at the root may come back as a list of children rather than one
 * value; parse() then puts the list together through ChildCache, so that both shapes are held
 * against the same expected JSON. A second test builds a payload of 3000 children and checks that
 * their keys and texts outlive the payload and can be changed independently.
 */
#include "streammessage.h"

#include "childcache.h"
#include "jsonwriter.h"
#include "keyorder.h"

#include <QTest>

// The test table stores its cells by meta type, which the kind column needs for this enum.
Q_DECLARE_METATYPE(StreamMessage::Kind)

class TestStreamMessage final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void parse_data();
    void parse();
    void childrenOfALargePut();
};

void TestStreamMessage::parse_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<StreamMessage::Kind>("kind");
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QByteArray>("json"); // the data member written back out
    QTest::addColumn<QString>("text");

    using K = StreamMessage::Kind;
    // The empty path stands for the root, and is also what events without a path, such as
    // keep-alive, are expected to carry.
    const QStringList root;

    QTest::newRow("put at the root") << "put" << QByteArray(R"({"path":"/","data":{"a":1}})")
                                     << K::Put << root << QByteArray(R"({"a":1})") << "";
    // Empty segments drop out: "/users//-Nabc/" leaves the two keys users and -Nabc.
    QTest::newRow("put deeper, slashes tolerated")
        << "put" << QByteArray(R"({"path":"/users//-Nabc/","data":"x"})") << K::Put
        << QStringList{"users", "-Nabc"} << QByteArray(R"("x")") << "";
    QTest::newRow("put of null") << "put" << QByteArray(R"({"path":"/a","data":null})") << K::Put
                                 << QStringList{"a"} << QByteArray("null") << "";
    // A key of a patch may itself be a path. "b/c" is left whole here, and the null of "d" is kept
    // because in a patch it means a removal.
    QTest::newRow("patch with nested keys")
        << "patch" << QByteArray(R"({"path":"/a","data":{"b/c":1,"d":null}})") << K::Patch
        << QStringList{"a"} << QByteArray(R"({"b/c":1,"d":null})") << "";
    // Data comes out in stored form: no arrays, no nulls, no empty objects.
    QTest::newRow("put of an array")
        << "put" << QByteArray(R"({"path":"/a","data":[1,null,{"x":[]},"[n {}"]})") << K::Put
        << QStringList{"a"} << QByteArray(R"({"0":1,"3":"[n {}"})") << "";
    QTest::newRow("put with an empty object inside")
        << "put" << QByteArray(R"({"path":"/","data":{"a":{ },"b":{"c":1}}})") << K::Put << root
        << QByteArray(R"({"b":{"c":1}})") << "";
    // The children of a put at the root are split from the text; the whole value stays the same
    // whatever order, spacing or escapes the server used.
    QTest::newRow("put at the root out of key order")
        << "put" << QByteArray(R"({"path":"/","data":{"b":2,"10":"x","a":1,"9":true,"-1":0}})")
        << K::Put << root << QByteArray(R"({"-1":0,"9":true,"10":"x","a":1,"b":2})") << "";
    // The escaped key reads as k1 and so sorts after k0, although it comes first in the text. The
    // path follows the data, so the parser cannot count on knowing it beforehand.
    QTest::newRow("put at the root, spaced and escaped")
        << "put"
        << QByteArray("{ \"data\" : {\n \"k\\u0031\" : { \"city\" : \"Le\\\"eds\" } ,\n"
                      " \"k0\":  7 } , \"path\" : \"/\" }")
        << K::Put << root << QByteArray(R"({"k0":7,"k1":{"city":"Le\"eds"}})") << "";
    // The first value given for a key wins: a is 1, not 3.
    QTest::newRow("put at the root, a key given twice")
        << "put" << QByteArray(R"({"path":"/","data":{"a":1,"b":2,"a":3}})") << K::Put << root
        << QByteArray(R"({"a":1,"b":2})") << "";
    // Only a value in stored form is split as it stands; anything else is rebuilt, wherever in
    // the children it lies.
    QTest::newRow("put at the root, not stored form deep in the children")
        << "put"
        << QByteArray(R"({"path":"/","data":{"a":{"x":[1,2]},"b":{"y":null,"z":1},"c":null,)"
                      R"("d":{"e":{"f":{}}},"g":2}})")
        << K::Put << root << QByteArray(R"({"a":{"x":{"0":1,"1":2}},"b":{"z":1},"g":2})") << "";
    // An object without children is no value in stored form, so the whole reads as null.
    QTest::newRow("put at the root of an empty object")
        << "put" << QByteArray(R"({"path":"/","data":{}})") << K::Put << root << QByteArray("null")
        << "";
    QTest::newRow("put below the root, path after data")
        << "put" << QByteArray(R"({"data":{"a":{"b":1}},"path":"/x"})") << K::Put
        << QStringList{"x"} << QByteArray(R"({"a":{"b":1}})") << "";
    // The key beyond ASCII comes first in the payload and must sort after b.
    QTest::newRow("put at the root, keys beyond ASCII")
        << "put"
        << QByteArray(
               "{\"path\":\"/\",\"data\":{\"\xC3\xA9\":1,\"b\":{\"\xC3\xA9\":\"\xE2\x82\xAC\"}}}")
        << K::Put << root << QByteArray("{\"b\":{\"\xC3\xA9\":\"\xE2\x82\xAC\"},\"\xC3\xA9\":1}")
        << "";
    // Stored form applies to each member by itself: [5] becomes {"0":5}, and the empty object of c
    // becomes null, which in a patch has to stay.
    QTest::newRow("patch members stored, nulls kept")
        << "patch" << QByteArray(R"({"path":"/","data":{"a":[5],"b":null,"c":{}}})") << K::Patch
        << root << QByteArray(R"({"a":{"0":5},"b":null,"c":null})") << "";
    QTest::newRow("keep-alive") << "keep-alive" << QByteArray("null") << K::KeepAlive << root
                                << QByteArray("null") << "";
    QTest::newRow("cancel as null")
        << "cancel" << QByteArray("null") << K::Cancel << root << QByteArray("null") << "";
    QTest::newRow("cancel as text") << "cancel" << QByteArray("Permission denied") << K::Cancel
                                    << root << QByteArray("null") << "Permission denied";
    QTest::newRow("auth revoked as raw text")
        << "auth_revoked" << QByteArray("credential is no longer valid") << K::AuthRevoked << root
        << QByteArray("null") << "credential is no longer valid";
    // The quotes and the newline at the end are dropped, so the text equals that of the raw row
    // above.
    QTest::newRow("auth revoked as JSON string")
        << "auth_revoked" << QByteArray("\"credential is no longer valid\"\n") << K::AuthRevoked
        << root << QByteArray("null") << "credential is no longer valid";

    // For an invalid message parse() compares the kind, asks for some text and returns, so the
    // path, JSON and text given here only fill their columns.
    const auto bad = [&](const char *name, const QString &type, const QByteArray &data) {
        QTest::newRow(name) << type << data << K::Invalid << root << QByteArray("null")
                            << "(any message)";
    };
    bad("unknown type", "message", "{}");
    bad("malformed JSON", "put", R"({"path":"/","data":)");
    bad("raw control character in a string", "put", "{\"path\":\"/\",\"data\":{\"a\":\"x\ty\"}}");
    bad("number without digits after the point", "put", R"({"path":"/","data":{"a":1.}})");
    // Three braces open and two close, so the data is complete but the payload around it is not.
    bad("unclosed object at the root", "put", R"({"path":"/","data":{"a":{"b":1}})");
    // The first child is sound on its own, yet a fault in a later one must reject the whole
    // message rather than let part of it through.
    bad("a fault in a later child", "put", R"({"path":"/","data":{"a":{"b":1},"c":{"d":tru}}})");
    // Even a member that the message has no use for must be well-formed.
    bad("a fault after the data", "put", R"({"path":"/","data":{"a":1},"x":[1,]})");
    bad("text after the payload", "put", R"({"path":"/","data":{"a":1}} x)");
    bad("not an object", "put", R"(["/",1])");
    bad("no path", "put", R"({"data":1})");
    bad("path not a string", "put", R"({"path":1,"data":1})");
    bad("no data", "put", R"({"path":"/"})");
    bad("bad key in path", "put", R"({"path":"/a.b","data":1})");
    // The path has 33 keys, one level more than the 32 that Firebase's database allows.
    bad("path too deep", "put",
        QByteArray(R"({"path":")") + QByteArray("/a").repeated(33) + R"(","data":1})");
    bad("patch data not an object", "patch", R"({"path":"/","data":1})");
    bad("bad key in patch", "patch", R"({"path":"/","data":{"a/b#":1}})");
    // Only a slash leaves no key once empty segments drop out, so the entry would name the
    // location itself.
    bad("patch key naming no child", "patch", R"({"path":"/a","data":{"/":1}})");
    // Depth counts path and key together: 30 keys in the path and 3 in "b/c/d" make 33 again,
    // though each part alone would pass.
    bad("patch key too deep", "patch",
        QByteArray(R"({"path":")") + QByteArray("/a").repeated(30) + R"(","data":{"b/c/d":1}})");
}

void TestStreamMessage::parse()
{
    QFETCH(QString, type);
    QFETCH(QByteArray, data);
    QFETCH(StreamMessage::Kind, kind);
    QFETCH(QStringList, path);
    QFETCH(QByteArray, json);
    QFETCH(QString, text);

    const StreamMessage message = StreamMessage::parse(type, data);
    QCOMPARE(message.kind, kind);
    if (kind == StreamMessage::Kind::Invalid) {
        QVERIFY(!message.text.isEmpty());
        return;
    }
    QCOMPARE(message.path, path);
    // A message carries either children or data, so with children the data must be undefined. The
    // rows do not say which shape they expect.
    if (message.children) {
        QVERIFY(message.data.isUndefined());
        // Each key must be strictly less than the next, which rules out duplicates as well as
        // wrong order.
        for (qsizetype i = 1; i < message.children->size(); ++i)
            QVERIFY(KeyOrder::less((*message.children)[i - 1].key, (*message.children)[i].key));
        ChildCache cache;
        cache.replaceChildren(*message.children);
        QCOMPARE(JsonWriter::write(cache.value()), json);
    } else {
        QCOMPARE(JsonWriter::write(message.data), json);
    }
    QCOMPARE(message.text, text);
}

// The children of a put at the root keep the text of the payload they came in, and their keys a
// few buffers of many keys each: every child must read as its own value, NUL-terminated as Qt
// promises, after the payload and the message are gone, and must change alone.
void TestStreamMessage::childrenOfALargePut()
{
    // Enough keys to fill several of the shared buffers, with some that cannot go there.
    QList<std::pair<QString, QByteArray>> expected;
    // Padding to five digits makes the order of the numbers the key order too, so entry i of the
    // result can be compared with expected[i]. The additions below come after the digits and do
    // not disturb it.
    for (int i = 0; i < 3000; ++i) {
        QString key = QStringLiteral("k%1").arg(i, 5, 10, QLatin1Char('0'));
        if (i % 500 == 7)
            key += QStringLiteral("\u00e9"); // beyond ASCII
        if (i == 1234)
            key += QString(9000, u'z'); // longer than the shared buffers take
        expected.append({key, QByteArray("{\"n\":") + QByteArray::number(i) + "}"});
    }
    QByteArray payload = R"({"path":"/","data":{)";
    for (qsizetype i = 0; i < expected.size(); ++i) {
        // Blanks and line breaks stand around the values, so a child's text must be cut exactly at
        // its braces to equal the expected JSON.
        if (i > 0)
            payload += " ,\n";
        QByteArray key = expected[i].first.toUtf8();
        // Only the payload has the escape; expected keeps the plain key, which the parser has to
        // restore.
        if (i == 42)
            key.replace("k", "\\u006b"); // an escaped key
        payload += '"' + key + "\": " + expected[i].second;
    }
    payload += "}}";

    // The message is a temporary and is gone after this statement; only its children are moved
    // out.
    std::optional<ChildEntries> children =
        StreamMessage::parse(QStringLiteral("put"), std::move(payload)).children;
    payload = QByteArray(); // whatever was left of it
    QVERIFY(children);
    QCOMPARE(children->size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        const ChildEntry &child = children->at(i);
        QCOMPARE(child.key, expected[i].first);
        QCOMPARE(child.json, expected[i].second);
        // qstrlen() counts up to the first NUL, so a text that merely pointed into the payload
        // would run on into the blanks and the next child.
        QCOMPARE(qstrlen(child.json.constData()), size_t(child.json.size()));
        QCOMPARE(child.key.utf16()[child.key.size()], u'\0');
    }

    // Changed, a child's key and text are its own, even once they are the last left of their
    // buffers.
    ChildEntry first = children->at(0);
    // Copied before the list is dropped, so that this entry can be changed after the others are
    // gone.
    ChildEntry last = children->at(children->size() - 1);
    first.json.append("x");
    first.key.append(u'x');
    // The neighbour follows directly in the shared buffers, so it would show an append made in
    // place.
    QCOMPARE(children->at(1).json, expected[1].second);
    QCOMPARE(children->at(1).key, expected[1].first);
    children.reset();
    last.json.append(QByteArray(100, 'y'));
    last.key.append(QString(100, u'y'));
    QCOMPARE(last.json, expected.last().second + QByteArray(100, 'y'));
    QCOMPARE(last.key, expected.last().first + QString(100, u'y'));
    QCOMPARE(first.json, expected[0].second + "x");
    QCOMPARE(first.key, expected[0].first + u'x');
}

QTEST_GUILESS_MAIN(TestStreamMessage)
#include "tst_streammessage.moc"
