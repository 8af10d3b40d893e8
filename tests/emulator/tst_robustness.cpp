#include "bodyparser.h"
#include "emulatorprocess.h"
#include "rawhttp.h"
#include "storage.h"
#include "testhttp.h"
#include "treestore.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

const QByteArray Fixture = R"({"gate":{"name":"North","price":5}})";

QByteArray deep(int levels, char open, char close, const QByteArray &inner = "1")
{
    return QByteArray(levels, open) + inner + QByteArray(levels, close);
}

QByteArray deepObject(int levels)
{
    return QByteArray("{\"k\":").repeated(levels) + "1" + QByteArray(levels, '}');
}

// The emulator's tree store on a data folder of its own, in this process, so that a write's
// work can be counted rather than timed; bench_scaling times the same writes.
struct StoreUnderTest {
    struct Work {
        bool ok = false;
        qint64 rows = 0;  // inserted or deleted
        qint64 pages = 0; // fetched
    };

    QTemporaryDir dir;
    Storage storage;
    std::unique_ptr<TreeStore> tree;
    QString error;

    bool open()
    {
        if (!dir.isValid() || !storage.open(dir.filePath(QStringLiteral("data")), &error))
            return false;
        tree = std::make_unique<TreeStore>(&storage);
        return tree->prepare(&error);
    }

    // Reads body as a PUT to path does, and stores it.
    Work put(const QStringList &path, const QByteArray &body)
    {
        Work work;
        BodyParser parser;
        QJsonValue value;
        if (!parser.parseValue(body, path, &value)) {
            error = parser.error();
            return work;
        }
        const qint64 rows = tree->rowsWritten();
        const qint64 pages = tree->pagesFetched();
        work.ok = tree->apply({TreeStore::Write{path, value}}, &error);
        work.rows = tree->rowsWritten() - rows;
        work.pages = tree->pagesFetched() - pages;
        return work;
    }
};

} // namespace

class TestRobustness final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void badInput_data();
    void badInput();
    void slowClientIsServed();
    void abandonedConnections();
    void largeArrayIsStoredPromptly();
    void largeValuesDoNotSlowOtherWrites();
    void headMustArriveInTime();
    void hostHeader_data();
    void hostHeader();
    void requestMustArriveInTime(); // last: it waits for a request started in initTestCase

private:
    void verifyFixtureIntact();
    QByteArray put(const QByteArray &path, const QByteArray &body, const QByteArray &extra = {});

    EmulatorProcess m_emulator;
    TestHttp m_http;
    QByteArray m_token;
    // Sends a request one byte at a time, slower than the emulator allows.
    std::unique_ptr<QTcpSocket> m_trickle;
    QTimer m_trickleTimer;
    QElapsedTimer m_trickleStarted;
    qint64 m_trickleAnsweredMs = -1; // when the emulator first answered or closed it
};

QByteArray TestRobustness::put(const QByteArray &path, const QByteArray &body,
                               const QByteArray &extra)
{
    return RawHttp::request("PUT", path + "?auth=" + m_token, body, extra);
}

void TestRobustness::initTestCase()
{
    QVERIFY(m_emulator.start());
    m_token = m_emulator.adminToken().toLatin1();
    QVERIFY(!m_token.isEmpty());
    m_trickle = std::make_unique<QTcpSocket>();
    m_trickle->connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(m_trickle->waitForConnected(5000));
    // The head comes at once; the body a byte every half second.
    static const QByteArray body = '"' + QByteArray(200, 'p') + '"';
    m_trickle->write("PUT /trickle.json?auth=" + m_token +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     QByteArray::number(body.size()) + "\r\n\r\n");
    static const QByteArray &request = body;
    auto sent = std::make_shared<int>(0);
    connect(&m_trickleTimer, &QTimer::timeout, this, [this, sent] {
        if (*sent < request.size() && m_trickle->state() == QAbstractSocket::ConnectedState)
            m_trickle->write(request.mid((*sent)++, 1));
    });
    auto answered = [this] {
        if (m_trickleAnsweredMs < 0)
            m_trickleAnsweredMs = m_trickleStarted.elapsed();
    };
    connect(m_trickle.get(), &QTcpSocket::readyRead, this, answered);
    connect(m_trickle.get(), &QTcpSocket::disconnected, this, answered);
    m_trickleStarted.start();
    m_trickleTimer.start(500);
}

void TestRobustness::init()
{
    // Every case starts from the fixture, so one that damages it does not spoil the others.
    QCOMPARE(m_http
                 .request("PUT",
                          m_emulator.baseUrl() + QStringLiteral("/fixture.json?auth=") +
                              QString::fromLatin1(m_token),
                          Fixture)
                 .status,
             200);
}

void TestRobustness::verifyFixtureIntact()
{
    // An emulator stuck on what came before leaves this unanswered, and the read times out.
    const TestHttp::Reply r =
        m_http.get(m_emulator.baseUrl() + QStringLiteral("/fixture.json?auth=") +
                   QString::fromLatin1(m_token));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, Fixture);
}

void TestRobustness::badInput_data()
{
    QTest::addColumn<QByteArray>("request"); // "$AUTH" stands for a valid admin token
    QTest::addColumn<int>("status");         // 0: the client goes away without a reply
    QTest::addColumn<bool>("closes");        // the emulator closes the connection after replying

    auto put = [](const QByteArray &path, const QByteArray &body) {
        return RawHttp::request("PUT", path + "?auth=$AUTH", body);
    };
    auto get = [](const QByteArray &path) {
        return "GET " + path + "?auth=$AUTH HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    };

    // Bodies the database cannot take, all aimed at the fixture itself.
    QTest::newRow("unterminated object") << put("/fixture.json", R"({"gate":)") << 400 << false;
    QTest::newRow("unquoted key") << put("/fixture.json", "{gate:1}") << 400 << false;
    QTest::newRow("trailing garbage") << put("/fixture.json", R"({"a":1}x)") << 400 << false;
    QTest::newRow("two values") << put("/fixture.json", "1 2") << 400 << false;
    QTest::newRow("trailing comma") << put("/fixture.json", R"({"a":1,})") << 400 << false;
    QTest::newRow("empty body") << put("/fixture.json", "") << 400 << false;
    QTest::newRow("NaN") << put("/fixture.json", "NaN") << 400 << false;
    QTest::newRow("nul byte in a string")
        << put("/fixture.json", QByteArray("\"a\0b\"", 5)) << 400 << false;
    QTest::newRow("newline in a string") << put("/fixture.json", "\"a\nb\"") << 400 << false;
    QTest::newRow("unknown escape") << put("/fixture.json", R"("a\x")") << 400 << false;
    QTest::newRow("number without integer part") << put("/fixture.json", ".5") << 400 << false;
    QTest::newRow("number without fraction digits") << put("/fixture.json", "1.") << 400 << false;
    QTest::newRow("invalid utf-8") << put("/fixture.json", "\"\xff\"") << 400 << false;
    QTest::newRow("overlong utf-8") << put("/fixture.json", "\"\xc0\xaf\"") << 400 << false;
    QTest::newRow("utf-8 surrogate") << put("/fixture.json", "\"\xed\xa0\x80\"") << 400 << false;
    QTest::newRow("truncated utf-8") << put("/fixture.json", "\"\xe2\x82") << 400 << false;
    QTest::newRow("invalid utf-8 in a key") << put("/fixture.json", "{\"\xff\":1}") << 400 << false;
    QTest::newRow("invalid utf-8 in a patch")
        << QByteArray("PATCH /fixture.json?auth=$AUTH HTTP/1.1\r\nContent-Length: 12\r\n\r\n"
                      "{\"gate\":\"\xfe\"}")
        << 400 << false;
    QTest::newRow("33 levels") << put("/fixture.json", deepObject(32)) << 400 << false;
    QTest::newRow("100000 nested arrays")
        << put("/fixture.json", deep(100000, '[', ']')) << 400 << false;
    QTest::newRow("5000 nested objects") << put("/fixture.json", deepObject(5000)) << 400 << false;

    // Paths
    QTest::newRow("invalid utf-8 in the path") << put("/fixture/\xff.json", "1") << 400 << false;
    QTest::newRow("encoded invalid utf-8 in the path")
        << put("/fixture/%FF.json", "1") << 400 << false;
    QTest::newRow("dot segments") << put("/other/../fixture.json", "1") << 400 << false;
    QTest::newRow("encoded dot segments") << put("/other/%2E%2E/fixture.json", "1") << 400 << false;
    QTest::newRow("no .json") << put("/fixture", "1") << 404 << false;
    QTest::newRow("read without .json") << get("/fixture") << 404 << false;
    QTest::newRow("33 levels of path")
        << get(QByteArray("/k").repeated(33) + ".json") << 400 << false;

    // Methods
    QTest::newRow("unknown method")
        << QByteArray("BREW /fixture.json?auth=$AUTH HTTP/1.1\r\n\r\n") << 405 << false;
    QTest::newRow("lower-case method") << QByteArray("put /fixture.json?auth=$AUTH HTTP/1.1\r\n"
                                                     "Content-Length: 1\r\n\r\n1")
                                       << 405 << false;

    // Framing
    QTest::newRow("garbage request line") << QByteArray("hello\r\n\r\n") << 400 << true;
    QTest::newRow("binary request line")
        << QByteArray("\x16\x03\x01\x00\r\n\r\n", 8) << 400 << true;
    QTest::newRow("no version") << QByteArray("GET /fixture.json\r\n\r\n") << 400 << true;
    QTest::newRow("other version")
        << QByteArray("GET /fixture.json HTTP/2.0\r\n\r\n") << 505 << true;
    QTest::newRow("relative target")
        << QByteArray("GET fixture.json HTTP/1.1\r\n\r\n") << 400 << true;
    QTest::newRow("header without colon")
        << QByteArray("GET /fixture.json HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n") << 400 << true;
    QTest::newRow("bad content length")
        << QByteArray("PUT /fixture.json?auth=$AUTH HTTP/1.1\r\nContent-Length: 1x\r\n\r\n1") << 400
        << true;
    QTest::newRow("negative content length")
        << QByteArray("PUT /fixture.json?auth=$AUTH HTTP/1.1\r\nContent-Length: -1\r\n\r\n1") << 400
        << true;
    QTest::newRow("chunked body")
        << QByteArray("PUT /fixture.json?auth=$AUTH HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n"
                      "1\r\n1\r\n0\r\n\r\n")
        << 411 << true;
    // The body is announced but not sent: the refusal must not wait for it, and nothing
    // after the head may be taken for a request of its own.
    QTest::newRow("body over 16 MiB")
        << QByteArray("PUT /fixture.json?auth=$AUTH HTTP/1.1\r\nContent-Length: 17825792\r\n\r\n") +
               put("/fixture.json", "1")
        << 413 << true;
    QTest::newRow("header over 64 KiB, unfinished")
        << "GET /fixture.json HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') << 431 << true;
    QTest::newRow("header over 64 KiB")
        << "GET /fixture.json HTTP/1.1\r\nX-Big: " + QByteArray(70 * 1024, 'a') + "\r\n\r\n"
        << 431 << true;
    QTest::newRow("request after a malformed one")
        << QByteArray("hello\r\n\r\n") + put("/fixture.json", "1") << 400 << true;

    // Clients that go away in the middle of a request.
    QTest::newRow("half a head") << QByteArray("PUT /fixture.json?auth=$AUTH HTTP/1.1\r\nConte")
                                 << 0 << false;
    QTest::newRow("half a body")
        << QByteArray("PUT /fixture.json?auth=$AUTH HTTP/1.1\r\nContent-Length: 100\r\n\r\n"
                      "{\"gate\":")
        << 0 << false;
    QTest::newRow("connect only") << QByteArray() << 0 << false;
}

void TestRobustness::badInput()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);
    request.replace("$AUTH", m_token);
    // The rows are about something else: each HTTP/1.1 head gets the Host header it must have.
    static const QRegularExpression withoutHost(QStringLiteral("HTTP/1\\.1\r\n(?![Hh]ost:)"));
    request = QString::fromLatin1(request)
                  .replace(withoutHost, QStringLiteral("HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
                  .toLatin1();

    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    socket.waitForBytesWritten(5000);
    if (status == 0) {
        socket.abort();
    } else {
        const RawHttp::Reply reply = RawHttp::read(socket, 20000);
        QCOMPARE(reply.status, status);
        const QJsonObject error = QJsonDocument::fromJson(reply.body).object();
        QVERIFY2(!error.value(QStringLiteral("error")).toString().isEmpty(),
                 reply.body.constData());
        if (closes)
            QVERIFY(reply.closed || socket.waitForDisconnected(20000));
    }
    verifyFixtureIntact();
}

void TestRobustness::slowClientIsServed()
{
    // A request that arrives a few bytes at a time is answered; others are served meanwhile.
    const QByteArray request = "PUT /slow.json?auth=" + m_token +
                               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 14\r\n\r\n"
                               "{\"slow\":true}\n";
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(socket.waitForConnected(5000));
    bool checkedMeanwhile = false;
    for (qsizetype i = 0; i < request.size(); i += 16) {
        socket.write(request.mid(i, 16));
        QVERIFY(socket.waitForBytesWritten(5000));
        QTest::qWait(20);
        if (!checkedMeanwhile && i >= request.size() / 2) {
            verifyFixtureIntact();
            checkedMeanwhile = true;
        }
    }
    const RawHttp::Reply reply = RawHttp::read(socket, 5000);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray(R"({"slow":true})"));
    QVERIFY(!reply.closed);
    verifyFixtureIntact();
}

void TestRobustness::abandonedConnections()
{
    // Many clients connect, some start a request, and all vanish at once.
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 200; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
        sockets.push_back(std::move(socket));
    }
    for (size_t i = 0; i < sockets.size(); ++i) {
        QVERIFY(sockets[i]->waitForConnected(5000));
        if (i % 2 == 0)
            sockets[i]->write(
                put("/fixture.json", R"({"gate":{"name":"South"}})").left(60 + i % 40));
        sockets[i]->flush();
    }
    for (auto &socket : sockets)
        socket->abort();
    verifyFixtureIntact();
}

void TestRobustness::largeArrayIsStoredPromptly()
{
    // A body that is well within the size limit but holds many array elements is stored with
    // the work of an object of as many members: as many rows, and pages that grow with them.
    StoreUnderTest store;
    QVERIFY(store.open());
    constexpr int Elements = 15000;
    QByteArray object = "{";
    for (int i = 0; i < Elements; ++i)
        object += "\"" + QByteArray::number(i) + "\":1,";
    object.back() = '}';
    const QByteArray array = '[' + QByteArray("1,").repeated(Elements - 1) + "1]";

    const StoreUnderTest::Work asObject = store.put({QStringLiteral("object")}, object);
    const StoreUnderTest::Work asArray = store.put({QStringLiteral("array")}, array);
    const QString counts = QStringLiteral("as an object %1 rows, %2 pages; as an array %3, %4")
                               .arg(asObject.rows)
                               .arg(asObject.pages)
                               .arg(asArray.rows)
                               .arg(asArray.pages);
    QVERIFY2(asObject.ok && asArray.ok, qPrintable(store.error));
    QVERIFY2(asObject.rows == Elements && asArray.rows == Elements, qPrintable(counts));
    // A page or two per element: its elements go into the path index out of text order ("10"
    // after "9"), which costs more than the object's, but no element costs a pass over others.
    QVERIFY2(asObject.pages <= 2 * Elements && asArray.pages <= 2 * Elements, qPrintable(counts));
}

void TestRobustness::largeValuesDoNotSlowOtherWrites()
{
    // Replacing many small values does the same work with a few large values stored beside them
    // as without: the same rows, and none of the large values' pages.
    StoreUnderTest store;
    QVERIFY(store.open());
    QByteArray many = "{";
    for (int i = 0; i < 10000; ++i)
        many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
    many.back() = '}';

    QVERIFY2(store.put({QStringLiteral("many")}, many).ok, qPrintable(store.error));
    const StoreUnderTest::Work alone = store.put({QStringLiteral("many")}, many);
    const QByteArray large = '"' + QByteArray(1024 * 1024, 'v') + '"';
    for (int i = 0; i < 4; ++i)
        QVERIFY2(store.put({QStringLiteral("nz"), QString::number(i)}, large).ok,
                 qPrintable(store.error));
    const StoreUnderTest::Work beside = store.put({QStringLiteral("many")}, many);
    const QString counts = QStringLiteral("alone %1 rows, %2 pages; beside large values %3, %4")
                               .arg(alone.rows)
                               .arg(alone.pages)
                               .arg(beside.rows)
                               .arg(beside.pages);
    QVERIFY2(alone.ok && beside.ok, qPrintable(store.error));
    QCOMPARE(alone.rows, 2 * 10000); // each small value deleted and written again
    QVERIFY2(beside.rows == alone.rows, qPrintable(counts));
    // 4 MB of large values are a thousand pages and more.
    QVERIFY2(beside.pages <= alone.pages * 3 / 2 + 50, qPrintable(counts));
}

void TestRobustness::headMustArriveInTime()
{
    // A head that comes a byte at a time is refused after a few seconds, well before the 30 s
    // a whole request has: slow heads cannot hold connections, which are few.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(socket.waitForConnected(5000));
    const QByteArray head = "GET /fixture.json?auth=" + m_token +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Padding: " + QByteArray(200, 'p') +
                            "\r\n\r\n";
    QElapsedTimer timer;
    timer.start();
    qsizetype sent = 0;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0 &&
           sent < head.size() && timer.elapsed() < 45000) {
        socket.write(head.mid(sent++, 1));
        socket.waitForBytesWritten(1000);
        socket.waitForReadyRead(250);
    }
    const RawHttp::Reply reply = RawHttp::read(socket, 5000);
    QCOMPARE(reply.status, 408);
    QVERIFY2(timer.elapsed() > 4500 && timer.elapsed() < 20000,
             qPrintable(QString::number(timer.elapsed())));
}

void TestRobustness::hostHeader_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");

    const QByteArray target = "GET /fixture.json?auth=$AUTH ";
    QTest::newRow("HTTP/1.1 with one") << target + "HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" << 200;
    QTest::newRow("HTTP/1.1 without") << target + "HTTP/1.1\r\n\r\n" << 400;
    QTest::newRow("HTTP/1.1 with two")
        << target + "HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: example.com\r\n\r\n"
        << 400;
    QTest::newRow("HTTP/1.1 with two the same")
        << target + "HTTP/1.1\r\nHost: 127.0.0.1\r\nhost: 127.0.0.1\r\n\r\n"
        << 400;
    QTest::newRow("HTTP/1.0 without") << target + "HTTP/1.0\r\n\r\n" << 200;
    QTest::newRow("HTTP/1.0 with two") << target + "HTTP/1.0\r\nHost: a\r\nHost: b\r\n\r\n" << 400;
}

void TestRobustness::hostHeader()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    request.replace("$AUTH", m_token);
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_emulator.port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    QCOMPARE(RawHttp::read(socket, 20000).status, status);
}

void TestRobustness::requestMustArriveInTime()
{
    // The request started in initTestCase has been trickling in since, its body a byte at a
    // time; it must be refused once it has taken 30 s, however steadily bytes keep coming.
    RawHttp::Reply reply;
    QTRY_VERIFY_WITH_TIMEOUT(m_trickleAnsweredMs >= 0,
                             qMax<qint64>(1000, 45000 - m_trickleStarted.elapsed()));
    const qint64 elapsed = m_trickleAnsweredMs;
    m_trickleTimer.stop();
    reply = RawHttp::read(*m_trickle, 5000);
    QCOMPARE(reply.status, 408);
    QVERIFY2(elapsed > 29000 && elapsed < 40000, qPrintable(QString::number(elapsed)));
    QVERIFY(reply.closed || m_trickle->waitForDisconnected(20000));
    verifyFixtureIntact();
}

QTEST_GUILESS_MAIN(TestRobustness)
#include "tst_robustness.moc"
