/*
 * Runs the emulator as a separate process and checks the JSON tree it serves over HTTP, through
 * reads, writes, generated keys, ETag conditions, import and export. One shared emulator is
 * started before the first test and signed in to once; the resulting token goes into the URLs the
 * helpers build. The tree is emptied before each test row, so a row must write the data it relies
 * on. Most checks send a request, then read the whole tree back and compare it byte for byte with
 * an expected text. The import test runs an emulator of its own, while the export test stops the
 * shared one and starts it again at the end.
 */
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <numeric>

namespace {

// Written without blanks and with its keys in served order, because the "get root" row compares
// the reply with this very text.
const QByteArray Fixture = R"({"a":{"x":1,"y":{"z":"s"}},"b":true})";
// These markers are not valid JSON, so they cannot be mistaken for a tree or a value that a row
// really expects.
const QByteArray AnyBody = "<any>";
const QByteArray ErrorBody = "<error>";
// Stands for the tree as read just before the request, not for the setup text, which may spell the
// same data in another key order.
const QByteArray Unchanged = "<unchanged>";

// "Name: value" lines into request headers.
TestHttp::Headers parseHeaders(const QByteArray &text)
{
    TestHttp::Headers headers;
    for (const QByteArray &line : text.split('\n')) {
        // Only the first colon splits, so a value may hold more of them. A line with no colon, or
        // with nothing before it, is dropped; that is how an empty text yields no headers.
        const qsizetype colon = line.indexOf(':');
        if (colon > 0)
            headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }
    return headers;
}

// Wraps the leaf from the inside out, one object per pass: depth 2 gives {"k":{"k":1}}. The depth
// is thus the number of keys on the way to the leaf.
QByteArray nested(int depth, const QByteArray &leaf = "1")
{
    QByteArray out = leaf;
    for (int i = 0; i < depth; ++i)
        out = "{\"k\":" + out + "}";
    return out;
}

// The key is pasted in as it is, so a caller must pass it already escaped for JSON. The valid "ok"
// member comes first so that a refusal also shows that good neighbours of a bad key are not
// stored.
QByteArray objectWithKey(const QByteArray &key)
{
    return "{\"ok\":1,\"" + key + "\":2}";
}

// Replies read off one connection that carries several requests at once.
struct RawReply {
    int status = 0;
    QByteArray body;
};

// Collects replies until the list holds count of them. Data may arrive with several replies in one
// piece or one reply in several, so bytes gather in a buffer and are cut off reply by reply. On
// false, the replies completed so far stay in the list.
bool readReplies(QTcpSocket &socket, int count, QList<RawReply> *replies)
{
    QByteArray buffer;
    while (replies->size() < count) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            const QByteArray head = buffer.left(headEnd);
            // The leading line break ties the match to the start of a header line, and (?i)
            // accepts any letter case.
            static const QRegularExpression length(
                QStringLiteral("(?i)\r\ncontent-length: *(\\d+)"));
            const auto m = length.match(QString::fromLatin1(head));
            // A reply without the header counts as having no body, which suits a 204.
            const qsizetype bodyLength = m.hasMatch() ? m.captured(1).toLongLong() : 0;
            // The 4 is the blank line's own bytes. With the head ending at 80 and a length of 24,
            // the reply is complete once 108 bytes are there; until then more must be read.
            if (buffer.size() >= headEnd + 4 + bodyLength) {
                RawReply reply;
                // In "HTTP/1.1 200 OK" the status code is the three characters from position 9.
                reply.status = head.mid(9, 3).toInt();
                reply.body = buffer.mid(headEnd + 4, bodyLength);
                replies->append(reply);
                // Whatever follows belongs to the next reply. That reply may already be complete,
                // so the loop looks at the buffer again before it waits; waiting first could run
                // into the timeout with nothing left to arrive.
                buffer.remove(0, headEnd + 4 + bodyLength);
                continue;
            }
        }
        // The ten seconds apply to each wait for more data, not to the whole run.
        if (!socket.waitForReadyRead(10000))
            return false;
        buffer += socket.readAll();
    }
    return true;
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order declared. A
// slot ending in _data fills the table for the slot of the same name, which then runs once per row
// with init() before it.
class TestDatabase final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void operations_data();
    void operations();
    void pushKeysIncrease();
    void conditionalWrites_data();
    void conditionalWrites();
    void conditionalReads();
    void importReplacesTree_data();
    void importReplacesTree();
    void exportWritesTree();

private:
    QString url(const QString &path) const;
    QByteArray tree();
    TestHttp::Reply put(const QString &path, const QByteArray &json);

    // Expected to be running whenever a test begins, so a test that stops it has to start it
    // again.
    EmulatorProcess m_emulator;
    TestHttp m_http;
    // Fetched once in initTestCase() and still used after exportWritesTree() has restarted the
    // emulator, so it must outlive a restart.
    QString m_token;
};

// The token is joined with & when the path already has a query: "/a.json?print=silent" becomes
// "/a.json?print=silent&auth=...". The path is not encoded here, so callers write percent escapes
// themselves.
QString TestDatabase::url(const QString &path) const
{
    return m_emulator.baseUrl() + path + (path.contains(QLatin1Char('?')) ? u'&' : u'?') +
           QStringLiteral("auth=") + m_token;
}

// A failed read is only a warning here, because QCOMPARE leaves the enclosing function without a
// value and so cannot be used in one that returns something.
QByteArray TestDatabase::tree()
{
    const TestHttp::Reply reply = m_http.get(url(QStringLiteral("/.json")));
    if (reply.status != 200)
        qWarning("reading the tree failed: %d %s", reply.status, reply.body.constData());
    return reply.body;
}

TestHttp::Reply TestDatabase::put(const QString &path, const QByteArray &json)
{
    return m_http.request("PUT", url(path), json);
}

// The emulator has to be up before the token can be requested from it. If a check fails here, Qt
// Test runs none of the test functions.
void TestDatabase::initTestCase()
{
    QVERIFY(m_emulator.start());
    m_token =
        m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                       QLatin1String(EmulatorProcess::AdminEmail), m_emulator.adminPassword());
    QVERIFY(!m_token.isEmpty());
}

// Writing null at the root deletes the whole tree, so nothing carries over from one row to the
// next.
void TestDatabase::init()
{
    QCOMPARE(put(QStringLiteral("/.json"), "null").status, 200);
}

void TestDatabase::operations_data()
{
    QTest::addColumn<QByteArray>("setup"); // written at the root first
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("headers");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply"); // exact, or AnyBody / ErrorBody
    QTest::addColumn<QByteArray>("after"); // the whole tree as served, or Unchanged

    // Headers and setup come last here, unlike in the columns, so that rows can leave them out and
    // get no headers and the Fixture.
    auto row = [](const char *name, const QByteArray &method, const QString &path,
                  const QByteArray &body, int status, const QByteArray &reply,
                  const QByteArray &after, const QByteArray &headers = {},
                  const QByteArray &setup = Fixture) {
        // Values must be streamed in the order and with the exact types of the addColumn calls
        // above.
        QTest::newRow(name) << setup << method << path << headers << body << status << reply
                            << after;
    };

    // Reads
    row("get root", "GET", "/.json", {}, 200, Fixture, Unchanged);
    row("get object", "GET", "/a/y.json", {}, 200, R"({"z":"s"})", Unchanged);
    row("get leaf", "GET", "/a/x.json", {}, 200, "1", Unchanged);
    row("get missing", "GET", "/nothing/here.json", {}, 200, "null", Unchanged);
    // A leaf has no children, so looking below it finds nothing; that is an empty result and not
    // an error.
    row("get below a leaf", "GET", "/a/x/deeper.json", {}, 200, "null", Unchanged);
    row("get with slash before .json", "GET", "/a/y/.json", {}, 200, R"({"z":"s"})", Unchanged);
    // Empty path segments are skipped, so this is the same place as /a/y.
    row("get with doubled slashes", "GET", "//a//y.json", {}, 200, R"({"z":"s"})", Unchanged);
    // Escapes are decoded before the lookup: %20 is the blank in "a b", and %C3%A9 is é in UTF-8.
    row("get percent-encoded keys", "GET", "/a%20b/%C3%A9.json", {}, 200, "3", Unchanged, {},
        R"({"a b":{"é":3}})");
    row("query parameters are refused", "GET", "/a.json?orderBy=%22$key%22", {}, 400, ErrorBody,
        Unchanged);

    // Children are served in key order: 32-bit integers numerically (shorter spelling first
    // on a tie), then the other keys by UTF-16 code unit; at every level.
    const QByteArray mixedKeys = R"({"b":1,"10":1,"a":1,"2":1,"-3":1,"007":1,"7":1,)"
                                 R"("1234567890123456":1,"2147483648":1,"2147483647":1,"A":1,)"
                                 R"("_":1,"~":1,"-":1,"é":1,"n":{"10":1,"9":1,"x":1}})";
    // "7" and "007" tie in value, so the shorter goes first. 2147483647 is the largest signed
    // 32-bit integer, so "2147483648" already sorts as text, after "1234567890123456" because 2
    // follows 1. A lone "-" is no number and comes before the digits as text.
    const QByteArray mixedKeysOrdered =
        R"({"-3":1,"2":1,"7":1,"007":1,"10":1,"2147483647":1,"-":1,"1234567890123456":1,)"
        R"("2147483648":1,"A":1,"_":1,"a":1,"b":1,"n":{"9":1,"10":1,"x":1},"~":1,"é":1})";
    row("key order", "GET", "/.json", {}, 200, mixedKeysOrdered, Unchanged, {}, mixedKeys);
    row("key order of a write's echo", "PUT", "/.json", mixedKeys, 200, mixedKeysOrdered,
        mixedKeysOrdered);

    // PUT
    row("put replaces the subtree", "PUT", "/a.json", R"({"w":2})", 200, R"({"w":2})",
        R"({"a":{"w":2},"b":true})");
    row("put a leaf over an object", "PUT", "/a.json", "5", 200, "5", R"({"a":5,"b":true})");
    // A value is either a leaf or an object, so writing below x turns it into an object and its
    // old value 1 is lost.
    row("put below a leaf", "PUT", "/a/x/new.json", R"("v")", 200, R"("v")",
        R"({"a":{"x":{"new":"v"},"y":{"z":"s"}},"b":true})");
    row("put at the root", "PUT", "/.json", R"({"c":1})", 200, R"({"c":1})", R"({"c":1})");
    row("put scalars", "PUT", "/s.json",
        R"({"t":"q\"uote\\ \u00e9 \n","n":-1.5,"i":12345678901,"f":false,"z":0})", 200, AnyBody,
        R"({"a":{"x":1,"y":{"z":"s"}},"b":true,)"
        R"("s":{"f":false,"i":12345678901,"n":-1.5,"t":"q\"uote\\ é \n","z":0}})");
    // A string written on its own is echoed and stored as the writer spells it: the body as
    // it came only where that is the same text.
    row("put a plain string", "PUT", "/a/y.json", "\"caf\xc3\xa9 \xf0\x9f\x9a\x97\"", 200,
        "\"caf\xc3\xa9 \xf0\x9f\x9a\x97\"",
        "{\"a\":{\"x\":1,\"y\":\"caf\xc3\xa9 \xf0\x9f\x9a\x97\"},\"b\":true}");
    row("put a string with escapes", "PUT", "/a/y.json", R"("\u0041\/\"\t")", 200, R"("A/\"\t")",
        R"({"a":{"x":1,"y":"A/\"\t"},"b":true})");
    // DEL goes out as a raw byte and comes back as an escape, although JSON allows it raw, so here
    // the body cannot simply be echoed.
    row("put a string with DEL", "PUT", "/a/y.json", "\"a\x7f\"", 200, R"("a\u007f")",
        R"({"a":{"x":1,"y":"a\u007f"},"b":true})");
    row("put a string after blanks", "PUT", "/a/y.json", " \"s\"\n", 200, R"("s")",
        R"({"a":{"x":1,"y":"s"},"b":true})");
    row("put null deletes", "PUT", "/a/y.json", "null", 200, "null", R"({"a":{"x":1},"b":true})");
    // r is the only child of q, and q of p. Deleting it leaves both empty, and empty objects do
    // not exist in the tree, so they go too.
    row("put null removes emptied parents", "PUT", "/p/q/r.json", "null", 200, "null",
        R"({"b":true})", {}, R"({"p":{"q":{"r":1}},"b":true})");
    row("put empty object deletes", "PUT", "/a.json", "{}", 200, AnyBody, R"({"b":true})");
    // Pruning works through all levels: d holds nothing but nested empty objects and vanishes with
    // them. The number 0 is a value and stays.
    row("empty objects and nulls vanish", "PUT", "/a.json",
        R"({"e":{},"n":null,"d":{"e":{"f":{}}},"k":0})", 200, AnyBody, R"({"a":{"k":0},"b":true})");
    // An index becomes a key. The null at 2 leaves a gap without moving later elements, so the
    // object keeps key 3, and the empty array at 4 vanishes.
    row("arrays are stored as objects", "PUT", "/r.json", R"([10,"x",null,{"k":[true]},[]])", 200,
        AnyBody,
        R"({"a":{"x":1,"y":{"z":"s"}},"b":true,"r":{"0":10,"1":"x","3":{"k":{"0":true}}}})");
    row("array indexes sort numerically", "PUT", "/.json", "[0,1,2,3,4,5,6,7,8,9,10,11]", 200,
        AnyBody,
        R"({"0":0,"1":1,"2":2,"3":3,"4":4,"5":5,"6":6,"7":7,"8":8,"9":9,"10":10,"11":11})");
    // Levels are counted from the root: the key a and 31 nested ones make 32, the deepest allowed.
    // The "too deep" row below uses nested(32) for 33.
    row("32 levels deep is accepted", "PUT", "/a.json", nested(31), 200, AnyBody, AnyBody);
    // Leaves go to the store many to a statement: two full statements and the rest one by one.
    QByteArray many = "[";
    // Built beside the array sent: [0,1,...] goes in and {"0":0,"1":1,...} is expected back. The
    // last element, 69, closes the bracket instead of adding a comma.
    QByteArray manyStored = "{";
    for (int i = 0; i < 70; ++i) {
        many += QByteArray::number(i) + (i < 69 ? "," : "]");
        manyStored +=
            '"' + QByteArray::number(i) + "\":" + QByteArray::number(i) + (i < 69 ? "," : "}");
    }
    row("a write of many leaves", "PUT", "/a.json", R"({"w":"x","many":)" + many + "}", 200,
        R"({"many":)" + manyStored + R"(,"w":"x"})",
        R"({"a":{"many":)" + manyStored + R"(,"w":"x"},"b":true})");

    // PATCH
    row("patch merges", "PATCH", "/a.json", R"({"x":2,"n":3})", 200, R"({"n":3,"x":2})",
        R"({"a":{"n":3,"x":2,"y":{"z":"s"}},"b":true})");
    // The merge goes one level deep. The child y is replaced as a whole, so its former z is gone.
    row("patch replaces a child whole", "PATCH", "/a.json", R"({"y":{"w":1}})", 200, AnyBody,
        R"({"a":{"x":1,"y":{"w":1}},"b":true})");
    row("patch null deletes a child", "PATCH", "/a.json", R"({"y":null})", 200, AnyBody,
        R"({"a":{"x":1},"b":true})");
    row("patch deleting every child", "PATCH", "/a.json", R"({"x":null,"y":null})", 200, AnyBody,
        R"({"b":true})");
    // Unlike a PUT of {}, which deletes, a PATCH without members touches nothing.
    row("patch empty object", "PATCH", "/a.json", "{}", 200, "{}", Unchanged);
    // A key with slashes is a path below the URL. Only the place it names is replaced, so x next
    // to y survives.
    row("multi-path patch", "PATCH", "/.json", R"({"a/y/z":"t","c/d":1,"b":null})", 200, AnyBody,
        R"({"a":{"x":1,"y":{"z":"t"}},"c":{"d":1}})");
    row("multi-path patch below the url", "PATCH", "/a.json", R"({"y/z":2,"q/r":3})", 200, AnyBody,
        R"({"a":{"q":{"r":3},"x":1,"y":{"z":2}},"b":true})");
    // a/x and b start as leaves and must become objects. That conversion may happen only once per
    // parent, or k1 would wipe out the k0 written just before it.
    row("many paths below former leaves", "PATCH", "/.json",
        R"({"a/x/k0":0,"a/x/k1":1,"b/c":2,"a/x/k2":{"d":3}})", 200, AnyBody,
        R"({"a":{"x":{"k0":0,"k1":1,"k2":{"d":3}},"y":{"z":"s"}},"b":{"c":2}})");
    // "a/x" is a prefix of "a/xy" as text but not as a path, so overlaps have to be judged by
    // whole segments.
    row("sibling paths sharing a prefix", "PATCH", "/.json", R"({"a/x":5,"a/xy":6})", 200, AnyBody,
        R"({"a":{"x":5,"xy":6,"y":{"z":"s"}},"b":true})");
    row("overlapping paths", "PATCH", "/.json", R"({"a":{"k":1},"a/x":2})", 400, ErrorBody,
        Unchanged);
    row("overlapping deep paths", "PATCH", "/.json", R"({"b":1,"a/y":1,"a/y/z":2})", 400, ErrorBody,
        Unchanged);
    // Both keys name the same place once the extra slashes are dropped, which leaves two values
    // for one location.
    row("one path spelt twice", "PATCH", "/.json", R"({"a/x":1,"/a/x/":2})", 400, ErrorBody,
        Unchanged);
    row("patch with a number", "PATCH", "/a.json", "5", 400, ErrorBody, Unchanged);
    row("patch with an array", "PATCH", "/a.json", "[1,2]", 400, ErrorBody, Unchanged);
    row("patch with an empty path", "PATCH", "/a.json", R"({"":1})", 400, ErrorBody, Unchanged);
    // The member b is valid on its own, yet must not be written: a patch is applied whole or not
    // at all.
    row("patch with a bad path", "PATCH", "/.json", R"({"b":1,"a/b.c":1})", 400, ErrorBody,
        Unchanged);
    // 32 times "k/" and a final k make 33 levels, one too many.
    row("patch path too deep", "PATCH", "/.json", "{\"" + QByteArray("k/").repeated(32) + "k\":1}",
        400, ErrorBody, Unchanged);
    // The limit covers path and value together: two levels from a/x and 31 from the value make 33.
    row("patch value too deep", "PATCH", "/.json", "{\"b\":1,\"a/x\":" + nested(31) + "}", 400,
        ErrorBody, Unchanged);

    // DELETE
    row("delete", "DELETE", "/a/y.json", {}, 200, "null", R"({"a":{"x":1},"b":true})");
    row("delete missing", "DELETE", "/nothing.json", {}, 200, "null", Unchanged);
    row("delete the root", "DELETE", "/.json", {}, 200, "null", "null");

    // X-HTTP-Method-Override turns a POST into another write.
    row("override to PUT", "POST", "/a.json", R"({"w":1})", 200, R"({"w":1})",
        R"({"a":{"w":1},"b":true})", "X-HTTP-Method-Override: PUT");
    row("override to PATCH", "POST", "/a.json", R"({"x":9})", 200, R"({"x":9})",
        R"({"a":{"x":9,"y":{"z":"s"}},"b":true})", "X-HTTP-Method-Override: PATCH");
    row("override to DELETE", "POST", "/a.json", {}, 200, "null", R"({"b":true})",
        "X-HTTP-Method-Override: DELETE");
    row("override in lower case", "POST", "/a.json", {}, 200, "null", R"({"b":true})",
        "X-HTTP-Method-Override: delete");
    // The method is looked at before anything is written, so the valid body "1" leaves no trace.
    row("override to an unknown method", "POST", "/a.json", "1", 405, ErrorBody, Unchanged,
        "X-HTTP-Method-Override: BREW");
    row("override only applies to POST", "GET", "/a/x.json", {}, 200, "1", Unchanged,
        "X-HTTP-Method-Override: DELETE");

    // print=silent
    row("silent put", "PUT", "/a.json?print=silent", "2", 204, "", R"({"a":2,"b":true})");
    row("silent patch", "PATCH", "/a.json?print=silent", R"({"x":2})", 204, "",
        R"({"a":{"x":2,"y":{"z":"s"}},"b":true})");
    row("silent delete", "DELETE", "/b.json?print=silent", {}, 204, "",
        R"({"a":{"x":1,"y":{"z":"s"}}})");
    row("silent override", "POST", "/b.json?print=silent", "3", 204, "",
        R"({"a":{"x":1,"y":{"z":"s"}},"b":3})", "X-HTTP-Method-Override: PUT");
    // Silence applies to success only; an error still has its status and message.
    row("silent bad write still fails", "PUT", "/a.json?print=silent", "{", 400, ErrorBody,
        Unchanged);

    // Bad bodies, keys and paths
    row("malformed json", "PUT", "/a.json", R"({"x":)", 400, ErrorBody, Unchanged);
    // An empty body is not taken as null, so it is refused instead of deleting a.
    row("empty body", "PUT", "/a.json", "", 400, ErrorBody, Unchanged);
    row("too deep", "PUT", "/a.json", nested(32), 400, ErrorBody, Unchanged);
    // 30 levels in the path and 3 in the value give 33, although neither is too deep alone.
    row("too deep below a deep path", "PUT", QStringLiteral("/k").repeated(30) + ".json", nested(3),
        400, ErrorBody, Unchanged);
    // Keys are given as they stand in the JSON text, so the control character and the newline are
    // escapes, while DEL is a raw byte. A slash is refused in a PUT body although PATCH reads it
    // as a path at its top level.
    const QList<QPair<const char *, QByteArray>> badKeys{
        {"dot", "a.b"},          {"dollar", "a$b"},         {"hash", "a#b"},
        {"open bracket", "a[b"}, {"close bracket", "b]"},   {"slash", "a/b"},
        {"empty", ""},           {"control", "a\\u0001"},   {"newline", "a\\nb"},
        {"delete char", "\x7f"}, {"priority", ".priority"}, {"769 bytes", QByteArray(769, 'k')},
    };
    for (const auto &[name, key] : badKeys) {
        QTest::addRow("bad key: %s", name)
            << Fixture << QByteArray("PUT") << QStringLiteral("/a.json") << QByteArray()
            << objectWithKey(key) << 400 << ErrorBody << Unchanged;
    }
    row("bad key deep inside", "PUT", "/a.json", R"({"x":{"y":{"ok":1,"b.d":2}}})", 400, ErrorBody,
        Unchanged);
    // Characters with a meaning in URLs are escaped so that they reach the key check; a bare #
    // would start the fragment. In the dot row only the final .json is the suffix, so the dot in
    // a.b belongs to the key. The byte FF never occurs in UTF-8.
    const QList<QPair<const char *, QString>> badPaths{
        {"dot", "/a.b/c.json"},
        {"dollar", "/a%24.json"},
        {"hash", "/a%23.json"},
        {"open bracket", "/a%5B.json"},
        {"close bracket", "/a%5D.json"},
        {"nul", "/a%00.json"},
        {"control", "/a%01b.json"},
        {"delete char", "/a%7F.json"},
        {"invalid utf-8", "/a%FF.json"},
        {"33 levels", QStringLiteral("/k").repeated(33) + ".json"},
        {"768-byte key", "/" + QString(768, u'k') + ".json"},
    };
    for (const auto &[name, path] : badPaths) {
        // Reads and writes must refuse the same paths. The body is a valid value, so the path is
        // the only reason for the 400.
        for (const char *method : {"GET", "PUT"}) {
            QTest::addRow("bad path: %s, %s", name, method)
                << Fixture << QByteArray(method) << path << QByteArray() << QByteArray("1") << 400
                << ErrorBody << Unchanged;
        }
    }
    row("767-byte key is fine", "GET", "/" + QString(767, u'k') + ".json", {}, 200, "null",
        Unchanged);
    // 10 * 1024 * 1024 + 1 is 10485761 bytes, a single byte over the limit.
    row("string over 10 MiB", "PUT", "/a.json", '"' + QByteArray(10 * 1024 * 1024 + 1, 's') + '"',
        400, ErrorBody, Unchanged);
}

// Runs one row: stores the setup, sends the request, then checks the status, the reply and the
// resulting tree in that order.
void TestDatabase::operations()
{
    QFETCH(QByteArray, setup);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, headers);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, after);

    QCOMPARE(put(QStringLiteral("/.json"), setup).status, 200);
    // Has to be read after the setup and before the request, as it is what Unchanged is compared
    // with.
    const QByteArray before = tree();

    const TestHttp::Reply r = m_http.request(method, url(path), body, parseHeaders(headers));
    QCOMPARE(r.status, status);
    // Errors are checked by shape, one "error" member with a non-empty text, so their wording can
    // change without touching the rows.
    if (reply == ErrorBody) {
        const QJsonObject error = r.json().toObject();
        QCOMPARE(error.keys(), QStringList{QStringLiteral("error")});
        QVERIFY(!error.value(QStringLiteral("error")).toString().isEmpty());
    } else if (reply != AnyBody) {
        QCOMPARE(r.body, reply);
    }
    // For refused requests this is what catches a write that was carried out in part.
    if (after == Unchanged)
        QCOMPARE(tree(), before);
    else if (after != AnyBody)
        QCOMPARE(tree(), after);
}

void TestDatabase::pushKeysIncrease()
{
    // Many POSTs on one connection, sent at once, are made within very few milliseconds:
    // the keys must still be unique and increase in the order the writes were made.
    constexpr int Count = 300;
    // A plain socket is used so that all requests can be written in one go without waiting for the
    // replies in between.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(socket.waitForConnected(5000));
    QByteArray requests;
    for (int i = 0; i < Count; ++i) {
        // The number doubles as an identity: it tells later which POST a stored child came from.
        const QByteArray body = QByteArray::number(i);
        // One in ten, the numbers 9, 19 up to 299, which makes 30 silent POSTs.
        const bool silent = i % 10 == 9; // print=silent must not disturb the sequence
        requests +=
            "POST /list.json?auth=" + m_token.toLatin1() + (silent ? "&print=silent" : "") +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + QByteArray::number(body.size()) +
            "\r\n\r\n" + body;
    }
    // The two clock readings enclose the writes, so the time held in each key must lie between
    // them.
    const qint64 startMs = QDateTime::currentMSecsSinceEpoch();
    socket.write(requests);
    QList<RawReply> replies;
    QVERIFY(readReplies(socket, Count, &replies));
    const qint64 endMs = QDateTime::currentMSecsSinceEpoch();

    // The 64 characters stand in ascending character order. Comparing two keys as text therefore
    // gives the same result as comparing the numbers they spell.
    static const QByteArray alphabet =
        "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
    QStringList keys; // of the non-silent POSTs, in order
    for (int i = 0; i < Count; ++i) {
        if (i % 10 == 9) {
            QCOMPARE(replies.at(i).status, 204);
            QVERIFY(replies.at(i).body.isEmpty());
            continue;
        }
        QCOMPARE(replies.at(i).status, 200);
        const QJsonObject o = QJsonDocument::fromJson(replies.at(i).body).object();
        QCOMPARE(o.keys(), QStringList{QStringLiteral("name")});
        const QString key = o.value(QStringLiteral("name")).toString();
        QCOMPARE(key.size(), 20);
        qint64 time = 0;
        // Checked before decoding, as indexOf() would give -1 for a foreign character and distort
        // the time without notice.
        for (QChar c : key) {
            QVERIFY2(alphabet.contains(char(c.unicode())), qPrintable(key));
        }
        // The first eight characters are the creation time in milliseconds as a base 64 number,
        // highest digit first. "-" counts 0 and "0" counts 1, so "------0-" would be 1 * 64 + 0 =
        // 64.
        for (int j = 0; j < 8; ++j)
            time = time * 64 + alphabet.indexOf(char(key.at(j).unicode()));
        // A second of slack on both sides keeps small clock differences from failing the test.
        QVERIFY2(time >= startMs - 1000 && time <= endMs + 1000, qPrintable(key));
        // The comparison is strict, so a repeated key fails as well as one out of order.
        if (!keys.isEmpty())
            QVERIFY2(keys.last() < key, qPrintable(keys.last() + QStringLiteral(" >= ") + key));
        keys.append(key);
    }

    // Read back: one child per POST, silent ones included, served in the order the POSTs
    // were made, each holding its own body.
    const TestHttp::Reply list = m_http.get(url(QStringLiteral("/list.json")));
    QCOMPARE(list.status, 200);
    // The members are picked from the text because QJsonObject sorts its keys itself, which would
    // hide the order they were served in.
    static const QRegularExpression member(QStringLiteral("\"([-0-9A-Za-z_]{20})\":(\\d+)"));
    QStringList served;
    QList<int> values;
    for (auto it = member.globalMatch(QString::fromUtf8(list.body)); it.hasNext();) {
        const auto m = it.next();
        served.append(m.captured(1));
        values.append(m.captured(2).toInt());
    }
    // 0 to 299 in order: this shows at once that no POST is missing, doubled or out of place, and
    // that served has an entry for each index used below.
    QList<int> expected(Count);
    std::iota(expected.begin(), expected.end(), 0);
    QCOMPARE(values, expected);
    QStringList answered;
    // The silent POSTs returned no key, so their children are left out before comparing with the
    // keys that were answered.
    for (int i = 0; i < Count; ++i) {
        if (i % 10 != 9)
            answered.append(served.at(i));
    }
    QCOMPARE(answered, keys);
}

// Crosses three methods with seven changes made between reading the ETag and using it, 21 rows in
// all.
void TestDatabase::conditionalWrites_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("between"); // written after the ETag was read, if set
    QTest::addColumn<QByteArray>("betweenValue");
    QTest::addColumn<bool>("matches");          // whether the ETag still holds then
    QTest::addColumn<QByteArray>("afterWrite"); // the tree after a matching write

    struct Change {
        const char *name;
        QString path;
        QByteArray value;
        bool keepsEtag;
    };
    // The ETag depends on the value at /a alone. Rewriting the root with the same a keeps it
    // valid, whereas a change in a child of a does not.
    const Change changes[] = {
        {"unchanged", {}, {}, true},
        {"sibling changed", QStringLiteral("/b.json"), "7", true},
        {"parent rewritten alike", QStringLiteral("/.json"), R"({"a":{"x":1},"b":7})", true},
        {"value changed", QStringLiteral("/a.json"), R"({"x":1,"y":1})", false},
        {"child changed", QStringLiteral("/a/x.json"), "2", false},
        {"parent rewritten", QStringLiteral("/.json"), R"({"a":{"x":2},"b":2})", false},
        {"value deleted", QStringLiteral("/a.json"), "null", false},
    };
    struct Method {
        const char *name;
        QByteArray body;
        QByteArray after;
    };
    // Trees expected when b is still 2. PUT drops the old x, PATCH keeps it.
    const Method methods[] = {
        {"PUT", R"({"w":3})", R"({"a":{"w":3},"b":2})"},
        {"PATCH", R"({"w":3})", R"({"a":{"w":3,"x":1},"b":2})"},
        {"DELETE", {}, R"({"b":2})"},
    };
    for (const Method &m : methods) {
        for (const Change &c : changes) {
            QByteArray after = m.after;
            // The two changes that keep the ETag and write something both set b to 7, so a
            // matching write must leave that 7 in place. In the refused rows this column is not
            // looked at.
            if (!c.path.isEmpty())
                after.replace(R"("b":2)", R"("b":7)");
            QTest::addRow("%s, %s", m.name, c.name)
                << QByteArray(m.name) << m.body << c.path << c.value << c.keepsEtag << after;
        }
    }
}

void TestDatabase::conditionalWrites()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QString, between);
    QFETCH(QByteArray, betweenValue);
    QFETCH(bool, matches);
    QFETCH(QByteArray, afterWrite);

    QCOMPARE(put(QStringLiteral("/.json"), R"({"a":{"x":1},"b":2})").status, 200);
    const TestHttp::Reply read =
        m_http.get(url(QStringLiteral("/a.json")), {{"X-Firebase-ETag", "true"}});
    QCOMPARE(read.status, 200);
    const QByteArray etag = read.header("ETag");
    QVERIFY(!etag.isEmpty());
    if (!between.isEmpty())
        QCOMPARE(put(between, betweenValue).status, 200);
    // Taken after the change in between, so a refused write is compared with the tree it actually
    // met.
    const QByteArray before = tree();
    const TestHttp::Reply current =
        m_http.get(url(QStringLiteral("/a.json")), {{"X-Firebase-ETag", "true"}});

    // The header name is in lower case on purpose of matching: header names are case-insensitive
    // in HTTP.
    const TestHttp::Reply r =
        m_http.request(method, url(QStringLiteral("/a.json")), body, {{"if-match", etag}});
    if (matches) {
        QCOMPARE(r.status, 200);
        QCOMPARE(tree(), afterWrite);
        // The reply carries the ETag of the new value.
        const TestHttp::Reply now =
            m_http.get(url(QStringLiteral("/a.json")), {{"X-Firebase-ETag", "true"}});
        QCOMPARE(r.header("ETag"), now.header("ETag"));
        // Holds for DELETE too, where the new value is null and has an ETag of its own.
        QVERIFY(now.header("ETag") != etag);
    } else {
        // Refused, with the current value and its ETag so the caller can retry at once.
        QCOMPARE(r.status, 412);
        QCOMPARE(r.body, current.body);
        QCOMPARE(r.header("ETag"), current.header("ETag"));
        QVERIFY(current.header("ETag") != etag);
        QCOMPARE(tree(), before);
    }
}

void TestDatabase::conditionalReads()
{
    QCOMPARE(put(QStringLiteral("/.json"), R"({"a":{"x":1},"b":2})").status, 200);
    const QString a = url(QStringLiteral("/a.json"));
    const TestHttp::Reply first = m_http.get(a, {{"X-Firebase-ETag", "true"}});
    const QByteArray etag = first.header("ETag");
    QVERIFY(!etag.isEmpty());
    QVERIFY(m_http.get(a).header("ETag").isEmpty()); // only when asked for

    // The ETag still holds, so the reply is a bare 304 without the value.
    TestHttp::Reply r = m_http.get(a, {{"if-none-match", etag}});
    QCOMPARE(r.status, 304);
    QVERIFY(r.body.isEmpty());
    r = m_http.get(a, {{"if-none-match", "\"something else\""}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, first.body);

    // A write to the sibling b must not make the ETag of a stale.
    QCOMPARE(put(QStringLiteral("/b.json"), "3").status, 200);
    QCOMPARE(m_http.get(a, {{"if-none-match", etag}}).status, 304);

    // A change further down does count: x is below a, so the same ETag now brings the full new
    // value.
    QCOMPARE(put(QStringLiteral("/a/x.json"), "2").status, 200);
    r = m_http.get(a, {{"if-none-match", etag}});
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, QByteArray(R"({"x":2})"));

    // A location with nothing in it has an ETag too, and writing there changes it.
    const QString empty = url(QStringLiteral("/nothing.json"));
    const QByteArray emptyEtag = m_http.get(empty, {{"X-Firebase-ETag", "true"}}).header("ETag");
    QVERIFY(!emptyEtag.isEmpty());
    // The first write finds the place empty and succeeds. The second carries the same ETag but now
    // meets the value 1, so it is refused; this lets a client create a value only where none
    // exists.
    QCOMPARE(m_http.request("PUT", empty, "1", {{"if-match", emptyEtag}}).status, 200);
    QCOMPARE(m_http.request("PUT", empty, "2", {{"if-match", emptyEtag}}).status, 412);
    QCOMPARE(m_http.get(empty).body, QByteArray("1"));
}

void TestDatabase::importReplacesTree_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("after");

    // Covers the same normal form as a PUT: the null at index 1 leaves a gap, the empty e is
    // dropped, and "9" is served before "10".
    QTest::newRow("tree") << QByteArray(R"({"VehicleInfo":{"u1":{"10":"B","9":"A"}},)"
                                        R"("TollGatePrice":[{"p":1},null,{"p":2,"e":{}}]})")
                          << true
                          << QByteArray(R"({"TollGatePrice":{"0":{"p":1},"2":{"p":2}},)"
                                        R"("VehicleInfo":{"u1":{"9":"A","10":"B"}}})");
    QTest::newRow("scalar") << QByteArray("  42\n") << true << QByteArray("42");
    // An empty object is an accepted file that clears the tree, unlike a malformed one, which
    // leaves it alone.
    QTest::newRow("empty object") << QByteArray("{}") << true << QByteArray("null");
    QTest::newRow("null") << QByteArray("null") << true << QByteArray("null");
    QTest::newRow("malformed") << QByteArray(R"({"a":1)") << false << QByteArray();
    // The first value is complete and valid, so the refusal must come from reading on to the end
    // of the file.
    QTest::newRow("two values") << QByteArray(R"({"a":1} {"b":2})") << false << QByteArray();
    QTest::newRow("bad key") << QByteArray(R"({"a":{"b.c":1}})") << false << QByteArray();
    // With no path in front, all 33 levels come from the value, one more than allowed.
    QTest::newRow("too deep") << nested(33) << false << QByteArray();
}

// Each row gets a fresh emulator that is filled, stopped and started again with the file, leaving
// the shared one undisturbed.
void TestDatabase::importReplacesTree()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, after);

    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    // Kept from the first start and used after the later ones, so the password has to survive a
    // restart.
    const QString password = emulator.adminPassword();
    // Signs in anew on each call and asks for the base URL and key again, since the process is
    // started more than once.
    auto read = [&] {
        const QString token = http.idToken(emulator.baseUrl(), emulator.apiKey(),
                                           QLatin1String(EmulatorProcess::AdminEmail), password);
        return http.get(emulator.baseUrl() + QStringLiteral("/.json?auth=") + token).body;
    };
    const QString token = http.idToken(emulator.baseUrl(), emulator.apiKey(),
                                       QLatin1String(EmulatorProcess::AdminEmail), password);
    // This old tree serves both outcomes: an accepted file must replace it, a refused one must
    // leave it.
    QCOMPARE(http.request("PUT", emulator.baseUrl() + QStringLiteral("/.json?auth=") + token,
                          R"({"old":{"k":1}})")
                 .status,
             200);
    emulator.terminate();

    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("tree.json"));
    QFile out(fileName);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(file);
    // Closing writes out buffered data; the emulator process could otherwise find the file empty
    // or cut short.
    out.close();

    // A refused import makes the start itself fail, so the return value is the verdict on the
    // file.
    QCOMPARE(emulator.start({QStringLiteral("--import"), fileName}), accepted);
    if (accepted) {
        QCOMPARE(read(), after);
    } else {
        // The message must name the file so that the user can tell which one was refused.
        QVERIFY(emulator.output().contains(fileName.toUtf8()));
        // Nothing of a refused file is kept; the data as it was is still there.
        QVERIFY(emulator.start());
        QCOMPARE(read(), QByteArray(R"({"old":{"k":1}})"));
    }
}

void TestDatabase::exportWritesTree()
{
    // Sent with unsorted keys, an array and an escape, so the exported text has to match the
    // served form and not the text that was written.
    const QByteArray value = R"({"b":{"10":[1,2],"9":"n\u00e9"},"a":{"deep":{"x":true}},"c":1.25})";
    QCOMPARE(put(QStringLiteral("/.json"), value).status, 200);
    const QByteArray served = tree();

    // One emulator owns its data folder: an export beside a running emulator is refused
    // cleanly, and works once it has stopped.
    QTemporaryDir dir;
    const QString fileName = dir.filePath(QStringLiteral("export.json"));
    QByteArray output;
    QCOMPARE(m_emulator.runOnce({QStringLiteral("--export"), fileName}, {}, &output), 1);
    QVERIFY2(output.contains("in use"), output.constData());
    // A refused export must not leave an empty or partial file behind.
    QVERIFY(!QFile::exists(fileName));
    m_emulator.terminate();
    QVERIFY2(m_emulator.runOnce({QStringLiteral("--export"), fileName}, {}, &output) == 0,
             output.constData());
    QFile file(fileName);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Trimmed because the file may end with a line break that the HTTP reply does not have.
    QCOMPARE(file.readAll().trimmed(), served);

    // The export imports back into a fresh emulator as the same tree.
    EmulatorProcess other;
    TestHttp http;
    QVERIFY(other.start({QStringLiteral("--import"), fileName}));
    const QString token =
        http.idToken(other.baseUrl(), other.apiKey(), QLatin1String(EmulatorProcess::AdminEmail),
                     other.adminPassword());
    QCOMPARE(http.get(other.baseUrl() + QStringLiteral("/.json?auth=") + token).body, served);

    // Runs while the shared emulator is still stopped, so the failure comes from the missing
    // folder and not from the data being in use.
    QCOMPARE(m_emulator.runOnce({QStringLiteral("--export"),
                                 dir.filePath(QStringLiteral("missing/folder/export.json"))}),
             1);
    // Puts the shared emulator back into service and shows that neither the exports nor the
    // restart changed its data.
    QVERIFY(m_emulator.start());
    QCOMPARE(tree(), served);
}

// Builds a main() around QCoreApplication, so the tests need no display. The moc include after it
// is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
