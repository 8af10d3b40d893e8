/*
 * Checks an emulator's event streams from the listener's side: which events each path gets, when a
 * stream is refused or ended, and what becomes of a listener that stops reading. Changes go in as
 * ordinary HTTP requests, while EventStream parses what comes back inside its socket's signals, so
 * a test has to let the event loop run, as the QTRY macros do, before it looks at a stream's
 * fields. One emulator, started in initTestCase(), serves every test but tokenExpiryRevokes(), and
 * its tree carries over from test to test. A test that counts events waits for the first put
 * before it writes, since the order of events is what it compares.
 */
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <memory>

namespace {

// A JSON value as compact text, object members sorted.
QByteArray compact(const QJsonValue &value)
{
    // QJsonDocument takes only an array or an object at the top, so the value goes in as the one
    // element of an array and the two brackets are cut off again: 3 becomes [3], then 3.
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return text.mid(1, text.size() - 2);
}

// Reads the claims out of a token's second dot-separated part, which is base64url JSON. The
// signature is not checked. Text without a dot gives an empty object, because value(1) returns an
// empty array where there is no second part.
QJsonObject claims(const QString &token)
{
    return QJsonDocument::fromJson(QByteArray::fromBase64(token.toLatin1().split('.').value(1),
                                                          QByteArray::Base64UrlEncoding))
        .object();
}

// An event stream read over a plain socket, split into events as a browser's EventSource
// does. Keep-alive events are only counted.
class EventStream final {
public:
    // receivedAtMs is wall-clock time, taken when the event's closing blank line is parsed, so it
    // can be compared with a token's expiry.
    struct Event {
        QByteArray name;
        QByteArray data;
        qint64 receivedAtMs = 0;
    };

    // Returns before the connection is made. The request goes out from the connected signal, so
    // nothing happens until the caller runs the event loop. An empty token leaves the auth
    // parameter out altogether.
    EventStream(quint16 port, const QString &path, const QString &token)
    {
        // Slashes are exempt from the encoding because they separate the path's keys; without
        // that, /a.json would be sent as %2Fa.json.
        QByteArray target = QUrl::toPercentEncoding(path, "/.");
        if (!token.isEmpty())
            target += "?auth=" + QUrl::toPercentEncoding(token);
        const QByteArray request = "GET " + target +
                                   " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                   "Accept: text/event-stream\r\nCache-Control: no-cache\r\n\r\n";
        // The request is captured by value: the constructor has returned, and its local is gone,
        // by the time the connection stands.
        QObject::connect(&m_socket, &QTcpSocket::connected, &m_socket,
                         [this, request] { m_socket.write(request); });
        QObject::connect(&m_socket, &QTcpSocket::readyRead, &m_socket, [this] { onReadyRead(); });
        QObject::connect(&m_socket, &QTcpSocket::disconnected, &m_socket,
                         [this] { closed = true; });
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    }

    // Members are destroyed in reverse order, so m_buffer is gone before m_socket. Cutting the
    // connections first keeps a signal sent while the socket closes from running a handler on
    // destroyed members.
    ~EventStream() { QObject::disconnect(&m_socket, nullptr, nullptr, nullptr); }
    // The handlers hold this object's address, so it must stay where it was made. Code that hands
    // a stream on moves a pointer to it instead.
    EventStream(const EventStream &) = delete;
    EventStream &operator=(const EventStream &) = delete;

    // Stays 0 until the whole response head has arrived, which is what tests wait on;
    // isEventStream means nothing before then.
    int status = 0;
    bool isEventStream = false;
    QByteArray body; // of a reply that is not a stream
    QList<Event> events;
    int keepAlives = 0;
    QByteArray keepAliveData;
    bool closed = false;

    // "put /path <data>" for put and patch events, "<name> <data>" for the others.
    QStringList summary() const
    {
        // Paths in events are relative to the listener, and the data is written again with sorted
        // members, so the order in which the emulator sent them does not matter. A put with
        // {"path":"/y/z","data":3} becomes "put /y/z 3".
        QStringList out;
        for (const Event &e : events) {
            const QJsonObject o = QJsonDocument::fromJson(e.data).object();
            if (e.name == "put" || e.name == "patch") {
                out.append(QString::fromUtf8(e.name) + u' ' +
                           o.value(QStringLiteral("path")).toString() + u' ' +
                           QString::fromUtf8(compact(o.value(QStringLiteral("data")))));
            } else {
                // Events such as cancel carry no path, so their data is kept as it came.
                out.append(QString::fromUtf8(e.name + ' ' + e.data));
            }
        }
        return out;
    }

private:
    // Bytes arrive in pieces of any size, so all progress is held in members: a half-received
    // head, line or event waits in them for the next call.
    void onReadyRead()
    {
        m_buffer += m_socket.readAll();
        if (status == 0) {
            // The head counts only when its blank line is there. Until then the bytes stay in
            // m_buffer and status stays 0, so the next call searches again.
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0)
                return;
            const QByteArray head = m_buffer.left(headEnd).toLower();
            // In "http/1.1 200 ok" the version and its space take nine characters, so the three
            // from index 9 are the code, here 200.
            status = head.mid(9, 3).toInt();
            // The head was lower-cased above, so the header matches in any case; the leading line
            // break ties the match to the start of a header line.
            isEventStream = head.contains("\r\ncontent-type: text/event-stream");
            // What follows the blank line already belongs to the body and is handled in this same
            // call, since no further signal need come for it.
            m_buffer.remove(0, headEnd + 4);
        }
        if (!isEventStream) {
            body += m_buffer;
            m_buffer.clear();
            return;
        }
        for (;;) {
            const char *bytes = m_buffer.constData();
            // The search goes on where the last call stopped. A data line of a mebibyte comes in
            // many pieces, and starting from its first byte each time would make the work grow
            // with the square of its length.
            qsizetype end = m_scanned;
            while (end < m_buffer.size() && bytes[end] != '\n' && bytes[end] != '\r')
                ++end;
            // A carriage return as the last byte may be half of a CRLF pair. Taken as a line end
            // now, it would leave the line feed to be read as an empty line, which would end the
            // event too early.
            if (end == m_buffer.size() || (bytes[end] == '\r' && end + 1 == m_buffer.size())) {
                m_scanned = end; // no whole line yet
                return;
            }
            // The line is about to be cut from the front of m_buffer, so the old offset no longer
            // points at anything known.
            m_scanned = 0;
            const QByteArray line = m_buffer.left(end);
            // Takes the line and its ending: two bytes for CRLF, one for a lone CR or LF.
            m_buffer.remove(0, end + (m_buffer.mid(end, 2) == "\r\n" ? 2 : 1));
            if (line.isEmpty()) {
                dispatch();
                continue;
            }
            // A line that starts with a colon is a comment in the event stream format and adds
            // nothing to the event.
            if (line.startsWith(':'))
                continue;
            // "event: put" splits into the field event and the value put; only one space after the
            // colon is dropped. A line without a colon is a field name with an empty value.
            const qsizetype colon = line.indexOf(':');
            const QByteArray field = colon < 0 ? line : line.left(colon);
            QByteArray value = colon < 0 ? QByteArray() : line.mid(colon + 1);
            if (value.startsWith(' '))
                value.remove(0, 1);
            if (field == "event") {
                m_name = value;
            } else if (field == "data") {
                // Several data lines make one text joined by line feeds: "data: a" and "data: b"
                // give a and b on two lines. The flag, not the text, tells whether a line came
                // before, so an empty first line still counts.
                if (m_hasData)
                    m_data += '\n';
                m_data += value;
                m_hasData = true;
            }
        }
    }

    // Ends the event at a blank line. One without a data line is dropped, but its name is still
    // cleared so that it cannot stick to the next event.
    void dispatch()
    {
        if (m_hasData) {
            // Keep-alives come by the clock, so they are kept out of events; otherwise no test
            // could expect an exact number there.
            if (m_name == "keep-alive") {
                ++keepAlives;
                keepAliveData = m_data;
            } else {
                // An event without a name is called "message", as EventSource does.
                events.append({m_name.isEmpty() ? QByteArray("message") : m_name, m_data,
                               QDateTime::currentMSecsSinceEpoch()});
            }
        }
        m_name.clear();
        m_data.clear();
        m_hasData = false;
    }

    QTcpSocket m_socket;
    QByteArray m_buffer;
    qsizetype m_scanned = 0; // bytes of m_buffer known to hold no line end
    QByteArray m_name;
    QByteArray m_data;
    bool m_hasData = false;
};

// The tree that eventSequence() stores before it listens; the expected lists start from these
// values.
const QByteArray Fixture = R"({"a":{"x":1,"y":{"z":2}},"b":1})";

} // namespace

class TestStreams final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void eventSequence_data();
    void eventSequence();
    void keepAliveArrives();
    void refusedWithoutValidToken_data();
    void refusedWithoutValidToken();
    void accountDeletionCancels();
    void losingTheRecordCancels();
    void tokenExpiryRevokes();
    void slowReaderIsDropped();
    void largeFirstPutIsSent();

private:
    // Sends a request as the administrator. The path must carry its .json ending and no query,
    // because the token is appended as the query.
    TestHttp::Reply write(const QByteArray &method, const QString &path, const QByteArray &body);
    QString signUp(const QString &email);

    EmulatorProcess m_emulator;
    TestHttp m_http;
    // The administrator's token, made in initTestCase(). That runs before the data functions, so
    // refusedWithoutValidToken_data() can build a row from it.
    QString m_admin;
};

void TestStreams::initTestCase()
{
    // The keep-alive setting of 1 lets keepAliveArrives() see two of them within its wait of five
    // seconds.
    QVERIFY(m_emulator.start({QStringLiteral("--keep-alive"), QStringLiteral("1")}));
    m_admin =
        m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                       QLatin1String(EmulatorProcess::AdminEmail), m_emulator.adminPassword());
    QVERIFY(!m_admin.isEmpty());
}

TestHttp::Reply TestStreams::write(const QByteArray &method, const QString &path,
                                   const QByteArray &body)
{
    return m_http.request(method, m_emulator.baseUrl() + path + QStringLiteral("?auth=") + m_admin,
                          body);
}

QString TestStreams::signUp(const QString &email)
{
    return m_emulator.customerToken(email);
}

void TestStreams::eventSequence_data()
{
    // The writes of eventSequence(), against Fixture, and what a listener at each path sees.
    // $K stands for the key the POST made.
    QTest::addColumn<QString>("path");
    // A write below the listener comes with its path relative to it; a write at or above comes as
    // a put of "/" with what the listener's place now holds; a write beside it sends nothing.
    QTest::addColumn<QStringList>("expected");

    // The writes to /b and /ab send nothing here, though /ab begins with the same text as /a. The
    // patch at the root names a/r and b, and only the first reaches this listener, as {"r":5}.
    QTest::newRow("/a") << "/a"
                        << QStringList{R"(put / {"x":1,"y":{"z":2}})",
                                       "put /y/z 3",
                                       R"(patch / {"w":4,"x":null})",
                                       R"(put /list/$K "v")",
                                       "put /y null",
                                       R"(patch / {"r":5})",
                                       R"(put / {"q":1})",
                                       "put /q null",
                                       "put / null"};
    // The root sees all ten writes after its first put, so eleven events. A DELETE looks like a
    // put of null, and the root patch keeps its key a/r unsplit.
    QTest::newRow("root") << "/"
                          << QStringList{R"(put / {"a":{"x":1,"y":{"z":2}},"b":1})",
                                         "put /a/y/z 3",
                                         R"(patch /a {"w":4,"x":null})",
                                         R"(put /a/list/$K "v")",
                                         "put /a/y null",
                                         "put /b 2",
                                         "put /ab 1",
                                         R"(patch / {"a/r":5,"b":3})",
                                         R"(put / {"a":{"q":1},"b":4})",
                                         "put /a/q null",
                                         "put / null"};
    // The patch of /a names only x and w, so it sends nothing to /a/y. From the DELETE on the
    // place is empty, yet both root writes still announce null.
    QTest::newRow("/a/y") << "/a/y"
                          << QStringList{R"(put / {"z":2})", "put /z 3", "put / null", "put / null",
                                         "put / null"};
    QTest::newRow("/a/list") << "/a/list"
                             << QStringList{"put / null", R"(put /$K "v")", "put / null",
                                            "put / null"};
    // The root patch sets b itself, so this listener gets a plain put of 3, not a patch.
    QTest::newRow("/b") << "/b"
                        << QStringList{"put / 1", "put / 2", "put / 3", "put / 4", "put / null"};
    // Nothing lies below the scalar at /b, but each write to /b still covers this path and is
    // announced as null, even though the value did not change.
    QTest::newRow("/b/deeper") << "/b/deeper"
                               << QStringList{"put / null", "put / null", "put / null",
                                              "put / null", "put / null"};
    // The root patch names neither c nor anything below it, so only the first put and the two root
    // PUTs arrive: three events.
    QTest::newRow("elsewhere") << "/c" << QStringList{"put / null", "put / null", "put / null"};
}

void TestStreams::eventSequence()
{
    QFETCH(QString, path);
    QFETCH(QStringList, expected);

    QCOMPARE(write("PUT", QStringLiteral("/.json"), Fixture).status, 200);
    // The stream must have its first put before the writes begin. Otherwise that put could already
    // hold a later value and the write would not come as an event of its own.
    EventStream stream(m_emulator.port(), path + QStringLiteral(".json"), m_admin);
    QTRY_COMPARE_WITH_TIMEOUT(stream.events.size(), 1, 5000);
    QCOMPARE(stream.status, 200);
    QVERIFY(stream.isEventStream);

    QCOMPARE(write("PUT", QStringLiteral("/a/y/z.json"), "3").status, 200);
    QCOMPARE(write("PATCH", QStringLiteral("/a.json"), R"({"x":null,"w":4})").status, 200);
    // The emulator picks the new child's key and returns it as name; it replaces $K in the
    // expected list further down.
    const TestHttp::Reply pushed = write("POST", QStringLiteral("/a/list.json"), R"("v")");
    QCOMPARE(pushed.status, 200);
    const QString key = pushed.json().toObject().value(QStringLiteral("name")).toString();
    QCOMPARE(write("DELETE", QStringLiteral("/a/y.json"), {}).status, 200);
    QCOMPARE(write("PUT", QStringLiteral("/b.json"), "2").status, 200);
    QCOMPARE(write("PUT", QStringLiteral("/ab.json"), "1").status, 200);
    QCOMPARE(write("PATCH", QStringLiteral("/.json"), R"({"a/r":5,"b":3})").status, 200);
    QCOMPARE(write("PUT", QStringLiteral("/.json"), R"({"a":{"q":1},"b":4})").status, 200);
    QCOMPARE(write("PUT", QStringLiteral("/a/q.json"), "null").status, 200);
    // Every listener sees this last one, so anything it should not have seen shows up before.
    QCOMPARE(write("PUT", QStringLiteral("/.json"), "null").status, 200);

    for (QString &e : expected)
        e.replace(QLatin1String("$K"), key);
    QTRY_COMPARE_WITH_TIMEOUT(stream.events.size(), expected.size(), 5000);
    QCOMPARE(stream.summary(), expected);
    QVERIFY(!stream.closed);
}

void TestStreams::keepAliveArrives()
{
    // Nothing is stored at /k, but the stream still opens with a put of null, which is the one
    // event counted.
    EventStream stream(m_emulator.port(), QStringLiteral("/k.json"), m_admin);
    QTRY_COMPARE_WITH_TIMEOUT(stream.events.size(), 1, 5000);
    QTRY_VERIFY_WITH_TIMEOUT(stream.keepAlives >= 2, 5000);
    QCOMPARE(stream.keepAliveData, QByteArray("null"));
    QCOMPARE(stream.events.size(), 1);
    QVERIFY(!stream.closed);
}

void TestStreams::largeFirstPutIsSent()
{
    // A tree larger than the queue limit for slow readers still reaches a new reader whole.
    QByteArray body = "{";
    for (int i = 0; i < 10; ++i)
        body += "\"k" + QByteArray::number(i) + "\":\"" + QByteArray(1024 * 1024, 'x') + "\",";
    // The loop leaves a comma after the last member; turning it into the closing brace completes
    // the object.
    body.back() = '}';
    QCOMPARE(write("PUT", QStringLiteral("/big.json"), body).status, 200);
    EventStream stream(m_emulator.port(), QStringLiteral("/big.json"), m_admin);
    QTRY_COMPARE_WITH_TIMEOUT(stream.events.size(), 1, 30000);
    QVERIFY(!stream.closed);
    const QJsonObject first = QJsonDocument::fromJson(stream.events.first().data).object();
    // Text cut short would not parse and would give an object with no members, so ten members show
    // that the whole put arrived.
    QCOMPARE(first.value(QStringLiteral("data")).toObject().size(), 10);
    QCOMPARE(write("DELETE", QStringLiteral("/big.json"), {}).status, 200);
}

void TestStreams::refusedWithoutValidToken_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("no token") << QString();
    QTest::newRow("garbage") << QStringLiteral("not-a-token");
    QString tampered = m_admin;
    // The changed character lies inside the signature, not at its end: the last character of
    // base64url text can hold bits that decoding drops, so a change there might leave the
    // signature as it was.
    const qsizetype inSignature = tampered.lastIndexOf(u'.') + 10;
    // An A becomes B and anything else becomes A, so the character always differs and the text is
    // still valid base64url.
    tampered[inSignature] = tampered.at(inSignature) == u'A' ? u'B' : u'A';
    QTest::newRow("tampered") << tampered;
}

void TestStreams::refusedWithoutValidToken()
{
    QFETCH(QString, token);
    EventStream stream(m_emulator.port(), QStringLiteral("/.json"), token);
    QTRY_VERIFY_WITH_TIMEOUT(stream.status != 0, 5000);
    QCOMPARE(stream.status, 401);
    QVERIFY(!stream.isEventStream);
    // The status is known once the head is in, but the body may come later, so the test waits
    // until it parses as a whole object.
    QTRY_VERIFY_WITH_TIMEOUT(QJsonDocument::fromJson(stream.body).isObject(), 5000);
    QCOMPARE(QJsonDocument::fromJson(stream.body).object(),
             QJsonObject({{QStringLiteral("error"), QStringLiteral("Permission denied")}}));
    QVERIFY(stream.events.isEmpty());
}

void TestStreams::accountDeletionCancels()
{
    const QString leaving = signUp(QStringLiteral("leaving@example.com"));
    const QString staying = signUp(QStringLiteral("staying@example.com"));
    QVERIFY(!leaving.isEmpty());
    QVERIFY(!staying.isEmpty());
    // Both listen at the same path, so whatever ends one and not the other depends on the account,
    // not on the place.
    EventStream gone(m_emulator.port(), QStringLiteral("/VehicleInfo.json"), leaving);
    EventStream kept(m_emulator.port(), QStringLiteral("/VehicleInfo.json"), staying);
    QTRY_COMPARE_WITH_TIMEOUT(gone.events.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(kept.events.size(), 1, 5000);

    const TestHttp::Reply deleted = m_http.postJson(
        m_emulator.baseUrl() +
            QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:delete?key=") +
            m_emulator.apiKey(),
        QJsonObject{{QStringLiteral("idToken"), leaving}});
    QCOMPARE(deleted.status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(gone.closed, 5000);
    // The connection is closed by now, so the count is final: the first put and the cancel.
    QCOMPARE(gone.events.size(), 2);
    QCOMPARE(gone.events.last().name, QByteArray("cancel"));

    // The other account's stream carries on; the deleted account cannot listen again.
    QCOMPARE(write("PUT", QStringLiteral("/VehicleInfo/AB1.json"),
                   R"({"company":"Tata","model":"Nexon","noplate":"AB1"})")
                 .status,
             200);
    QTRY_COMPARE_WITH_TIMEOUT(kept.events.size(), 2, 5000);
    QCOMPARE(kept.summary().last(),
             QStringLiteral(R"(put /AB1 {"company":"Tata","model":"Nexon","noplate":"AB1"})"));
    QVERIFY(!kept.closed);
    EventStream again(m_emulator.port(), QStringLiteral("/VehicleInfo.json"), leaving);
    QTRY_VERIFY_WITH_TIMEOUT(again.status != 0, 5000);
    QCOMPARE(again.status, 401);
}

void TestStreams::losingTheRecordCancels()
{
    // Read access rests on the account's record: a stream ends when an administrator takes the
    // record away, and only the streams of that account do.
    const QString leaving = signUp(QStringLiteral("unlisted@example.com"));
    const QString staying = signUp(QStringLiteral("listed@example.com"));
    QVERIFY(!leaving.isEmpty());
    QVERIFY(!staying.isEmpty());
    // The account's record is stored under the token's sub claim; this key builds the path of the
    // DELETE below.
    const QString uid = QString::fromUtf8(
        QJsonDocument::fromJson(QByteArray::fromBase64(leaving.toLatin1().split('.').value(1),
                                                       QByteArray::Base64UrlEncoding))
            .object()
            .value(QStringLiteral("sub"))
            .toString()
            .toUtf8());
    EventStream gone(m_emulator.port(), QStringLiteral("/TollGatePrice.json"), leaving);
    EventStream kept(m_emulator.port(), QStringLiteral("/TollGatePrice.json"), staying);
    QTRY_COMPARE_WITH_TIMEOUT(gone.events.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(kept.events.size(), 1, 5000);

    // Writes elsewhere in the accounts leave both streams as they are.
    QCOMPARE(
        write("PUT", QStringLiteral("/CustomerAccounts/someone.json"), R"("x@example.com")").status,
        200);
    // The administrator deletes only the record. The account and its token are left alone, so the
    // cancel comes from the lost record.
    QCOMPARE(
        write("DELETE", QStringLiteral("/CustomerAccounts/") + uid + QStringLiteral(".json"), {})
            .status,
        200);
    QTRY_VERIFY_WITH_TIMEOUT(gone.closed, 5000);
    QCOMPARE(gone.events.last().name, QByteArray("cancel"));
    const QByteArray charge =
        R"({"city":"Pune","id":"c9","location":"Gate 1","price":"40","vehicle":"car"})";
    QCOMPARE(write("PUT", QStringLiteral("/TollGatePrice/c9.json"), charge).status, 200);
    QTRY_VERIFY_WITH_TIMEOUT(kept.summary().last().startsWith(QStringLiteral("put /c9 ")), 5000);
    QVERIFY(!kept.closed);
    QCOMPARE(gone.events.size(), 2); // the first put and cancel: no frame after the loss
}

void TestStreams::tokenExpiryRevokes()
{
    // Tokens last long enough that the stream opens well within their time. Should a loaded
    // machine take longer than that, the refusal must be for the expiry, and a fresh token
    // tries again: the revocation is always checked.
    EmulatorProcess emulator;
    // The short lifetime would spoil the shared administrator token of the other tests, so this
    // one runs an emulator of its own.
    QVERIFY(emulator.start({QStringLiteral("--token-lifetime"), QStringLiteral("5")}));
    std::unique_ptr<EventStream> stream;
    qint64 expiresAtMs = 0;
    for (int attempt = 1; !stream; ++attempt) {
        QVERIFY2(attempt <= 5, "no stream opened before its token expired");
        const QString token = emulator.adminToken(); // the one who may listen at the root
        QVERIFY(!token.isEmpty());
        // The exp claim counts seconds and the event times milliseconds, hence the factor:
        // 1700000000 becomes 1700000000000.
        expiresAtMs = claims(token).value(QStringLiteral("exp")).toInteger() * 1000;
        QVERIFY(expiresAtMs > 0);
        auto opened =
            std::make_unique<EventStream>(emulator.port(), QStringLiteral("/.json"), token);
        // Waits for whichever comes first: an event, a closed connection, or a reply that is not a
        // stream. Waiting for the event alone would use up the whole timeout on a refusal.
        QTRY_VERIFY_WITH_TIMEOUT(!opened->events.isEmpty() || opened->closed ||
                                     (opened->status != 0 && !opened->isEventStream),
                                 20000);
        if (!opened->events.isEmpty()) {
            // Only the pointer moves, so the handlers' address stays good. With stream set, the
            // loop condition ends the loop.
            stream = std::move(opened);
            continue;
        }
        QCOMPARE(opened->status, 401);
        QVERIFY2(QDateTime::currentMSecsSinceEpoch() >= expiresAtMs,
                 "a stream was refused a token that had not expired");
    }
    QCOMPARE(stream->status, 200);
    QCOMPARE(stream->events.first().name, QByteArray("put"));
    QTRY_COMPARE_WITH_TIMEOUT(stream->events.size(), 2, 20000);
    const EventStream::Event revoked = stream->events.last();
    QCOMPARE(revoked.name, QByteArray("auth_revoked"));
    QVERIFY2(revoked.data.contains("credential is no longer valid"), revoked.data.constData());
    // Both times come from this machine's clock, so the revocation may arrive at the expiry or
    // later but not before it.
    QVERIFY2(revoked.receivedAtMs >= expiresAtMs,
             qPrintable(QStringLiteral("revoked %1 ms before the token expired")
                            .arg(expiresAtMs - revoked.receivedAtMs)));
    QTRY_VERIFY_WITH_TIMEOUT(stream->closed, 5000);
}

void TestStreams::slowReaderIsDropped()
{
    // One listener stops reading while large values are written. The others get every event
    // as it happens, writes are answered promptly, and the stalled listener is cut off.
    QCOMPARE(write("PUT", QStringLiteral("/.json"), "null").status, 200);
    EventStream first(m_emulator.port(), QStringLiteral("/big.json"), m_admin);
    EventStream second(m_emulator.port(), QStringLiteral("/.json"), m_admin);
    QTcpSocket stalled;
    // With room for one byte, Qt stops taking data from the system's socket. The system's buffers
    // then fill, and the emulator can no longer send to this listener. A size of 0 would mean no
    // limit.
    stalled.setReadBufferSize(1);
    stalled.connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(stalled.waitForConnected(5000));
    // A bare socket is used because EventStream reads everything as it comes and could not stall.
    stalled.write("GET /big.json?auth=" + m_admin.toLatin1() +
                  " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    QTRY_COMPARE_WITH_TIMEOUT(first.events.size(), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(second.events.size(), 1, 5000);

    // Each write replaces one large value, so the store stays small while the streams carry
    // far more than the emulator queues for one listener.
    constexpr int Writes = 24;
    constexpr int Size = 1024 * 1024;
    qint64 slowest = 0;
    for (int i = 0; i < Writes; ++i) {
        // Each value starts with its write's number, as in 0vvv or 12vvv, so a lost or swapped
        // event shows in the comparison below.
        const QByteArray value = '"' + QByteArray::number(i) + QByteArray(Size, 'v') + '"';
        QElapsedTimer timer;
        timer.start();
        const TestHttp::Reply r = write("PUT", QStringLiteral("/big/v.json"), value);
        QCOMPARE(r.status, 200);
        // The first put and i + 1 writes have been sent by now, so the first round expects two
        // events. Waiting here also puts the delivery to both listeners into the measured time.
        QTRY_COMPARE_WITH_TIMEOUT(first.events.size(), i + 2, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(second.events.size(), i + 2, 20000);
        slowest = qMax(slowest, timer.elapsed());
    }
    qInfo("slowest write, until both listeners had its event: %lld ms", slowest);
    for (int i = 0; i < Writes; ++i) {
        // Index 0 holds the first put, so write i is event i + 1. The same write reads /v from
        // /big and /big/v from the root.
        const QJsonObject a = QJsonDocument::fromJson(first.events.at(i + 1).data).object();
        const QJsonObject b = QJsonDocument::fromJson(second.events.at(i + 1).data).object();
        QCOMPARE(a.value(QStringLiteral("path")).toString(), QStringLiteral("/v"));
        QCOMPARE(b.value(QStringLiteral("path")).toString(), QStringLiteral("/big/v"));
        const QString data = a.value(QStringLiteral("data")).toString();
        QVERIFY(data.startsWith(QString::number(i) + u'v'));
        // The length is the digits plus the filling: for write 10, 2 + 1048576.
        QCOMPARE(data.size(), QString::number(i).size() + Size);
        QCOMPARE(b.value(QStringLiteral("data")).toString(), data);
    }

    // The emulator still answers: a server blocked on the stalled listener would leave this
    // read unanswered.
    QCOMPARE(m_http.get(m_emulator.baseUrl() + QStringLiteral("/big/v.json?auth=") + m_admin)
                 .body.size(),
             QByteArray::number(Writes - 1).size() + Size + 2);

    // What reached the stalled listener ends well short of all that was written.
    qint64 received = 0;
    // Lifts the limit so that the socket takes in what the system still holds and can then notice
    // that the connection has ended.
    stalled.setReadBufferSize(0);
    QObject::connect(&stalled, &QTcpSocket::readyRead, &stalled,
                     [&] { received += stalled.readAll().size(); });
    // Bytes already in the socket's buffer bring no new signal, so they are read by hand after the
    // handler is in place.
    received += stalled.readAll().size();
    QTRY_COMPARE_WITH_TIMEOUT(stalled.state(), QAbstractSocket::UnconnectedState, 10000);
    qInfo("the stalled listener got %lld bytes before it was cut off", received);
    // The writes carry 24 MiB in all, so the stalled listener must have received less than 12 MiB,
    // or 12582912 bytes.
    QVERIFY(received < qint64(Writes) * Size / 2);
    QVERIFY(!first.closed);
    QVERIFY(!second.closed);
}

// Sockets and timers need an event loop but no display, so a main without a GUI is enough.
QTEST_GUILESS_MAIN(TestStreams)
#include "tst_streams.moc"
