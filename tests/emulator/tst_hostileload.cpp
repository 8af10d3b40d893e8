// Hostile requests and loads against a real emulator: each is answered as it should be, and
// meanwhile another client is still served and the data stays as it was.
#include "emulatorprocess.h"
#include "rawhttp.h"
#include "testhttp.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <sys/stat.h>
#include <tuple>
#include <vector>

namespace {

const QByteArray Fixture = R"({"gate":{"name":"North","price":5}})";
// Ceilings that only catch a stuck emulator; nothing here measures speed.
constexpr int HangMs = 60000;

QString errorMessage(const TestHttp::Reply &reply)
{
    return reply.json()[QStringLiteral("error")][QStringLiteral("message")].toString();
}

} // namespace

class TestHostileLoad final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void hostileRequest_data();
    void hostileRequest();
    void passwordGuessesAreThrottled();
    void administratorSignsInDuringAFlood();
    void customerSignsInDuringAFloodFromElsewhere();
    void bodiesBeyondTheBudgetAreRefused();
    void connectionsBeyondTheFileLimit();
    void dataFolder();
    void deletedSpaceIsGivenBack();

private:
    QString url(const QString &path) const
    {
        return m_emulator.baseUrl() + path + QStringLiteral("?auth=") +
               QString::fromLatin1(m_adminToken);
    }
    void verifyServedAndIntact();

    EmulatorProcess m_emulator;
    TestHttp m_http;
    QByteArray m_adminToken;
    QByteArray m_customerToken;
};

void TestHostileLoad::initTestCase()
{
    QVERIFY(m_emulator.start());
    m_adminToken = m_emulator.adminToken().toLatin1();
    m_customerToken =
        m_http
            .idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                     QStringLiteral("customer@example.com"), QStringLiteral("customer-password"))
            .toLatin1();
    QVERIFY(!m_adminToken.isEmpty() && !m_customerToken.isEmpty());
}

void TestHostileLoad::init()
{
    QCOMPARE(m_http.request("PUT", url(QStringLiteral("/fixture.json")), Fixture).status, 200);
}

void TestHostileLoad::verifyServedAndIntact()
{
    const TestHttp::Reply r = m_http.get(url(QStringLiteral("/fixture.json")));
    QCOMPARE(r.status, 200);
    QCOMPARE(r.body, Fixture);
}

void TestHostileLoad::hostileRequest_data()
{
    QTest::addColumn<QByteArray>("request"); // $ADMIN, $CUSTOMER: their tokens
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<QByteArray>("stored"); // then read at /fixture/x.json; empty: not read

    const auto put = [](const QByteArray &path, const QByteArray &body) {
        return RawHttp::request("PUT", path + "?auth=$ADMIN", body);
    };
    const QByteArray head = "PUT /fixture/x.json?auth=$ADMIN HTTP/1.1\r\nHost: 127.0.0.1\r\n";

    // Framing that two readers could take two ways.
    QTest::newRow("two different lengths")
        << head + "Content-Length: 3\r\nContent-Length: 10\r\n\r\n\"a\"" + put("/fixture.json", "1")
        << 400 << true << QByteArray();
    QTest::newRow("the same length twice")
        << head + "Content-Length: 3\r\nContent-Length: 3\r\n\r\n\"a\"" << 200 << false
        << QByteArray("\"a\"");
    QTest::newRow("length with a sign")
        << head + "Content-Length: +3\r\n\r\n\"a\"" << 400 << true << QByteArray();
    QTest::newRow("folded header line")
        << head + "X-A: a\r\n b\r\nContent-Length: 3\r\n\r\n\"a\"" << 400 << true << QByteArray();
    QTest::newRow("NUL in a header value")
        << head + QByteArray("X-A: a\0b\r\nContent-Length: 3\r\n\r\n\"a\"", 35) << 400 << true
        << QByteArray();
    QTest::newRow("bare CR in a header value")
        << head + "X-A: a\rb\r\nContent-Length: 3\r\n\r\n\"a\"" << 400 << true << QByteArray();
    QTest::newRow("bare LF ending a line")
        << head + "X-A: a\nContent-Length: 3\r\n\r\n\"a\"" << 400 << true << QByteArray();
    QTest::newRow("blank before the colon")
        << head + "Content-Length : 3\r\n\r\n\"a\"" << 400 << true << QByteArray();
    QTest::newRow("HTTP/1.9") << QByteArray("GET /fixture.json?auth=$ADMIN HTTP/1.9\r\n\r\n") << 505
                              << true << QByteArray();
    QTest::newRow("HTTP/1.10") << QByteArray("GET /fixture.json?auth=$ADMIN HTTP/1.10\r\n\r\n")
                               << 400 << true << QByteArray();

    // Refused from the head alone: the announced body is never sent, and the answer comes.
    QTest::newRow("16 MB without a token, head only")
        << QByteArray("PUT /fixture.json HTTP/1.1\r\nContent-Length: 16777000\r\n\r\n") << 401
        << false << QByteArray();
    QTest::newRow("16 MB by a customer outside its part, head only")
        << QByteArray("PUT /fixture.json?auth=$CUSTOMER HTTP/1.1\r\n"
                      "Content-Length: 16777000\r\n\r\n")
        << 401 << false << QByteArray();
    QTest::newRow("large sign-in, head only")
        << QByteArray("POST /identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"
                      "?key=test-api-key HTTP/1.1\r\nContent-Length: 1000000\r\n\r\n")
        << 413 << false << QByteArray();
    // The refused body is skipped, and the request after it on the connection is served.
    QTest::newRow("refused body, then a request")
        << RawHttp::request("PUT", "/fixture.json?auth=$CUSTOMER", "{\"gate\":1}") +
               put("/fixture/x.json", "7")
        << 401 << false << QByteArray("7");

    // Bodies.
    QTest::newRow("escaped lone high surrogate")
        << put("/fixture/x.json", R"("a\ud800")") << 400 << false << QByteArray("null");
    QTest::newRow("escaped lone low surrogate in a key")
        << put("/fixture/x.json", R"({"\udc00":1})") << 400 << false << QByteArray("null");
    QTest::newRow("two lone surrogate keys") << put("/fixture/x.json", R"({"\ud800":1,"\ud801":2})")
                                             << 400 << false << QByteArray("null");
    QTest::newRow("high surrogate before a plain escape")
        << put("/fixture/x.json", R"("\ud800\u0041")") << 400 << false << QByteArray("null");
    QTest::newRow("surrogate pair") << put("/fixture/x.json", R"("\ud83d\ude00")") << 200 << false
                                    << QByteArray("\"\xf0\x9f\x98\x80\"");
    QTest::newRow("number that underflows") << put("/fixture/x.json", "[1e-400,-0.5e-999]") << 200
                                            << false << QByteArray(R"({"0":0,"1":0})");
    QTest::newRow("number that overflows")
        << put("/fixture/x.json", "1e400") << 400 << false << QByteArray("null");
    QTest::newRow("nested keys over 768 bytes")
        << put("/fixture/x.json",
               "{\"" + QByteArray(400, 'a') + "\":{\"" + QByteArray(400, 'b') + "\":1}}")
        << 400 << false << QByteArray("null");
    QTest::newRow("array indices over 768 bytes")
        << put("/fixture/x.json", "{\"" + QByteArray(752, 'a') + "\":[[[[1]]]]}") << 400 << false
        << QByteArray("null");
    QByteArray manyLeaves = "{";
    for (int i = 0; i <= 16000; ++i)
        manyLeaves += "\"k" + QByteArray::number(i) + "\":1,";
    manyLeaves.back() = '}';
    QTest::newRow("over 16,000 values")
        << put("/fixture/x.json", manyLeaves) << 413 << false << QByteArray("null");
    QByteArray manyPaths = "{";
    for (int i = 0; i < 6000; ++i)
        manyPaths += "\"p/" + QByteArray::number(i) + "\":null,";
    manyPaths.back() = '}';
    QTest::newRow("6,000 paths deleted at once")
        << RawHttp::request("PATCH", "/fixture/x.json?auth=$ADMIN", manyPaths) << 413 << false
        << QByteArray("null");
    QTest::newRow("16 MB array") << put("/fixture/x.json",
                                        '[' + QByteArray("0,").repeated(8 * 1024 * 1024 - 8) + "0]")
                                 << 413 << false << QByteArray("null");
    QByteArray patch = "{";
    for (int i = 0; i < 3000; ++i)
        patch += "\"p/" + QByteArray::number(i) + "\":1,";
    patch += "\"p/17/deeper\":1}";
    QTest::newRow("ancestor among 3,000 paths")
        << RawHttp::request("PATCH", "/fixture/x.json?auth=$ADMIN", patch) << 400 << false
        << QByteArray("null");
}

void TestHostileLoad::hostileRequest()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    QFETCH(bool, closes);
    QFETCH(QByteArray, stored);
    request.replace("$ADMIN", m_adminToken).replace("$CUSTOMER", m_customerToken);
    // Each HTTP/1.1 head gets the Host header it must have.
    static const QRegularExpression withoutHost(QStringLiteral("HTTP/1\\.1\r\n(?![Hh]ost:)"));
    request = QString::fromLatin1(request)
                  .replace(withoutHost, QStringLiteral("HTTP/1.1\r\nHost: 127.0.0.1\r\n"))
                  .toLatin1();

    auto socket = RawHttp::connect(m_emulator.port(), HangMs);
    QVERIFY(socket);
    socket->write(request);
    const RawHttp::Reply reply = RawHttp::read(*socket, HangMs);
    QCOMPARE(reply.status, status);
    if (closes)
        QVERIFY(reply.closed || socket->waitForDisconnected(HangMs));
    if (!stored.isEmpty()) {
        // Whatever followed on the connection has been answered before this read.
        if (!reply.closed && request.count("HTTP/1.1") > 1)
            QCOMPARE(RawHttp::read(*socket, HangMs).status, 200);
        QCOMPARE(m_http.get(url(QStringLiteral("/fixture/x.json"))).body, stored);
        m_http.request("DELETE", url(QStringLiteral("/fixture/x.json")));
    }
    verifyServedAndIntact();
}

void TestHostileLoad::passwordGuessesAreThrottled()
{
    // Wrong passwords cost nothing at first, then the address is locked for a while, whether
    // or not it has an account, with the answer Firebase gives, and even the right password
    // waits out the lock. The attempt checked goes pipelined behind one more wrong one, so it is
    // read as soon as that is answered: either that one was refused within the lock, or it
    // failed and started a lock of its own. However slowly this runs, the checked attempt falls
    // within a lock. How long the locks last is the throttle's own test.
    const QString account = QStringLiteral("guessed@example.com");
    QCOMPARE(m_http
                 .signUp(m_emulator.baseUrl(), m_emulator.apiKey(), account,
                         QStringLiteral("right-password"))
                 .status,
             200);
    const auto signIn = [](const QString &email, const QString &password) {
        return RawHttp::request(
            "POST",
            "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=test-api-key",
            QJsonDocument(QJsonObject{{QStringLiteral("email"), email},
                                      {QStringLiteral("password"), password}})
                .toJson(QJsonDocument::Compact),
            "Content-Type: application/json\r\n");
    };
    for (const auto &[email, wrong, checked] :
         {std::tuple{account, QStringLiteral("INVALID_PASSWORD"), QStringLiteral("right-password")},
          std::tuple{QStringLiteral("nobody@example.com"), QStringLiteral("EMAIL_NOT_FOUND"),
                     QStringLiteral("wrong-last")}}) {
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(errorMessage(m_http.signIn(m_emulator.baseUrl(), m_emulator.apiKey(), email,
                                                QStringLiteral("wrong-%1").arg(i))),
                     wrong);
        }
        auto socket = RawHttp::connect(m_emulator.port(), HangMs);
        QVERIFY(socket);
        socket->write(signIn(email, QStringLiteral("wrong-again")) + signIn(email, checked));
        QCOMPARE(RawHttp::read(*socket, HangMs).status, 400);
        const RawHttp::Reply reply = RawHttp::read(*socket, HangMs);
        QCOMPARE(reply.status, 400);
        QVERIFY2(reply.body.contains("TOO_MANY_ATTEMPTS_TRY_LATER"), reply.body.constData());
    }
    // Other accounts are not locked.
    QCOMPARE(m_http
                 .signIn(m_emulator.baseUrl(), m_emulator.apiKey(),
                         QStringLiteral("customer@example.com"),
                         QStringLiteral("customer-password"))
                 .status,
             200);
}

void TestHostileLoad::administratorSignsInDuringAFlood()
{
    // 150 sign-ins queued at once for addresses of no account, more than the hashing queue
    // takes: those beyond it are told to try later, and the administrator's own sign-in is still
    // served. The emulator is held still while the flood is sent, so it all arrives at once
    // however slowly this test gets to send it, and the queue fills before the first hashes are
    // done. The emulator is this case's own: the hashes still queued go with it.
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 150; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs);
        QVERIFY(socket);
        flood.push_back(std::move(socket));
    }
    QVERIFY(emulator.pause());
    for (size_t i = 0; i < flood.size(); ++i) {
        flood[i]->write(
            RawHttp::request("POST",
                             "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"
                             "?key=test-api-key",
                             "{\"email\":\"flood" + QByteArray::number(qulonglong(i)) +
                                 "@example.com\",\"password\":\"guess-guess\"}",
                             "Content-Type: application/json\r\n"));
        QVERIFY(flood[i]->waitForBytesWritten(HangMs));
    }
    QVERIFY(emulator.resume());
    const TestHttp::Reply admin =
        http.signIn(emulator.baseUrl(), emulator.apiKey(),
                    QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword());
    QCOMPARE(admin.status, 200);

    // The refusals come at once; the rest wait for their hashes, which this need not.
    int tooMany = 0;
    QList<QByteArray> otherAnswers;
    std::vector<bool> answered(flood.size(), false);
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (size_t i = 0; i < flood.size(); ++i) {
                if (answered[i] || !flood[i]->canReadLine())
                    continue;
                answered[i] = true;
                const RawHttp::Reply reply = RawHttp::read(*flood[i], HangMs);
                if (reply.status == 400 && reply.body.contains("TOO_MANY_ATTEMPTS_TRY_LATER"))
                    ++tooMany;
                else if (reply.status != 400)
                    otherAnswers.append(QByteArray::number(reply.status) + ' ' + reply.body);
            }
            return tooMany > 0;
        },
        HangMs));
    QVERIFY2(otherAnswers.isEmpty(), otherAnswers.join('\n').constData());
}

void TestHostileLoad::customerSignsInDuringAFloodFromElsewhere()
{
    // One source (127.0.0.2) floods the sign-in with 150 attempts for unknown addresses and
    // guesses a customer's password until that is locked for it. Hashing takes the sources in
    // turn, each within its share, and the lock is that source's: the customer, signing in
    // from 127.0.0.3, is served.
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    const QString owner = QStringLiteral("owner@example.com");
    QVERIFY(!emulator.customerToken(owner, QStringLiteral("owners-password")).isEmpty());
    const auto signIn = [](const QByteArray &email, const QByteArray &password) {
        return RawHttp::request("POST",
                                "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword"
                                "?key=test-api-key",
                                "{\"email\":\"" + email + "\",\"password\":\"" + password + "\"}",
                                "Content-Type: application/json\r\n");
    };
    std::vector<std::unique_ptr<QTcpSocket>> guesses;
    for (int i = 0; i < 6; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs, QStringLiteral("127.0.0.2"));
        QVERIFY(socket);
        socket->write(signIn(owner.toUtf8(), "guess-" + QByteArray::number(i)));
        QCOMPARE(RawHttp::read(*socket, HangMs).status, 400);
    }
    std::vector<std::unique_ptr<QTcpSocket>> flood;
    for (int i = 0; i < 150; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs, QStringLiteral("127.0.0.2"));
        QVERIFY(socket);
        flood.push_back(std::move(socket));
    }
    auto customer = RawHttp::connect(emulator.port(), HangMs, QStringLiteral("127.0.0.3"));
    QVERIFY(customer);
    QVERIFY(emulator.pause());
    for (size_t i = 0; i < flood.size(); ++i) {
        flood[i]->write(
            signIn("flood" + QByteArray::number(qulonglong(i)) + "@example.com", "guess-guess"));
        QVERIFY(flood[i]->waitForBytesWritten(HangMs));
    }
    customer->write(signIn(owner.toUtf8(), "owners-password"));
    QVERIFY(customer->waitForBytesWritten(HangMs));
    QVERIFY(emulator.resume());
    const RawHttp::Reply reply = RawHttp::read(*customer, HangMs);
    QVERIFY2(reply.status == 200, reply.body.constData());

    // Of the flood, no more than its share waited (and the two hashes running): the rest were
    // told at once to try later. That is 150 - 8 - 2 = 140, less one for each hash that ends
    // while the emulator is still reading the flood (a slot frees for the next), which on a
    // loaded machine can be a dozen or more. Without the share the queue would take 128, and at
    // most 20 would be refused: 100 tells the two apart with room for a slow machine.
    int refused = 0;
    std::vector<bool> answered(flood.size(), false);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     for (size_t i = 0; i < flood.size(); ++i) {
                         if (answered[i] || !flood[i]->canReadLine())
                             continue;
                         answered[i] = true;
                         if (RawHttp::read(*flood[i], HangMs)
                                 .body.contains("TOO_MANY_ATTEMPTS_TRY_LATER"))
                             ++refused;
                     }
                     return refused >= 100;
                 },
                 HangMs),
             qPrintable(QString::number(refused)));
}

void TestHostileLoad::bodiesBeyondTheBudgetAreRefused()
{
    // With 128 MB to spend, one request may hold 16 MB of it and one account 32 MB. Heads that
    // announce 16 MB each take nothing until their bodies come: an account CustomerAccounts does
    // not list is refused at the head, and an enabled customer's bodies are charged as they
    // arrive, until its share is spent. Everyone else is served throughout.
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start({QStringLiteral("--memory-budget"), QStringLiteral("128")}));
    const QByteArray admin = emulator.adminToken().toLatin1();
    const QByteArray customer =
        emulator.customerToken(QStringLiteral("hoarder@example.com")).toLatin1();
    const QByteArray selfMade =
        http.signUp(emulator.baseUrl(), emulator.apiKey(), QStringLiteral("walk-in@example.com"),
                    QStringLiteral("secret-12"))
            .json()[QStringLiteral("idToken")]
            .toString()
            .toLatin1();
    QVERIFY(!admin.isEmpty() && !customer.isEmpty() && !selfMade.isEmpty());
    const auto head = [](const QByteArray &token, int i) {
        return "PUT /VehicleInfo/X" + QByteArray::number(i) + ".json?auth=" + token +
               " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16000000\r\n"
               "Expect: 100-continue\r\n\r\n";
    };
    const QString url =
        emulator.baseUrl() + QStringLiteral("/%1.json?auth=") + QString::fromLatin1(admin);
    // Three strings, each within the limit for one value: 15 MB.
    const QByteArray part = '"' + QByteArray(5000000, 'x') + '"';
    const QByteArray large = "{\"a\":" + part + ",\"b\":" + part + ",\"c\":" + part + '}';
    const auto putLarge = [&] {
        return http.request("PUT", url.arg(QStringLiteral("large")), large, {}, HangMs).status;
    };

    for (int i = 0; i < 34; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs);
        QVERIFY(socket);
        socket->write(head(selfMade, i));
        QCOMPARE(RawHttp::read(*socket, HangMs).status, 401);
    }
    std::vector<std::unique_ptr<QTcpSocket>> holders;
    for (int i = 0; i < 34; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs);
        QVERIFY(socket);
        socket->write(head(customer, i));
        QCOMPARE(RawHttp::read(*socket, HangMs).status, 100); // nothing set aside for it
        socket->write("\"" + QByteArray(500000, 'y'));
        holders.push_back(std::move(socket));
    }
    QCOMPARE(putLarge(), 200);
    QCOMPARE(http.request("PUT", url.arg(QStringLiteral("small")), "1").status, 200);

    // 34 more MB from the customer: its share holds 32 MB, so some of its requests are cut off.
    for (const auto &socket : holders) {
        socket->write(QByteArray(1000000, 'y'));
        socket->flush();
    }
    int refused = 0;
    QVERIFY(QTest::qWaitFor(
        [&] {
            for (const auto &socket : holders) {
                if (socket->canReadLine() && RawHttp::read(*socket, HangMs).status == 503)
                    ++refused;
            }
            return refused > 0;
        },
        HangMs));
    QCOMPARE(putLarge(), 200);
    QCOMPARE(http.signIn(emulator.baseUrl(), emulator.apiKey(),
                         QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword())
                 .status,
             200);
}

void TestHostileLoad::connectionsBeyondTheFileLimit()
{
    // With 100 files, about 36 connections fit. Idle ones make room for newcomers, and so do
    // heads that are slow in coming; when all are in the middle of a body, a newcomer is told
    // 503 and closed.
    EmulatorProcess emulator;
    TestHttp http;
    emulator.setFileLimit(100);
    QVERIFY(emulator.start());
    const QString token = emulator.adminToken();
    QVERIFY(!token.isEmpty());
    const QString fixture = emulator.baseUrl() + QStringLiteral("/f.json?auth=") + token;
    QCOMPARE(http.request("PUT", fixture, "1").status, 200);

    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < 80; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs);
        QVERIFY(socket);
        idle.push_back(std::move(socket));
    }
    QCOMPARE(http.get(fixture).body, QByteArray("1"));

    std::vector<std::unique_ptr<QTcpSocket>> busy;
    for (int i = 0; i < 80; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs);
        QVERIFY(socket);
        // The body never ends.
        socket->write("PUT /g.json?auth=" + token.toLatin1() +
                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\n1");
        socket->flush();
        busy.push_back(std::move(socket));
    }
    auto newcomer = RawHttp::connect(emulator.port(), HangMs);
    QVERIFY(newcomer);
    newcomer->write(RawHttp::request("GET", "/f.json", {}));
    const RawHttp::Reply refused = RawHttp::read(*newcomer, HangMs);
    QCOMPARE(refused.status, 503);
    QVERIFY(refused.closed || newcomer->waitForDisconnected(HangMs));
    busy.clear();
    QVERIFY(QTest::qWaitFor([&] { return http.get(fixture).body == "1"; }, HangMs));

    // Heads that come a byte at a time hold every place: once they have taken longer than a
    // second, the slowest gives way to a newcomer.
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 80; ++i) {
        auto socket = RawHttp::connect(emulator.port(), HangMs);
        QVERIFY(socket);
        socket->write("G");
        socket->flush();
        slow.push_back(std::move(socket));
    }
    QTest::qWait(1500);
    QCOMPARE(http.get(fixture).body, QByteArray("1"));
}

void TestHostileLoad::dataFolder()
{
    QTemporaryDir parent;
    // A folder the emulator makes is its owner's alone.
    const QString fresh = parent.filePath(QStringLiteral("a/b/data"));
    QByteArray output;
    QCOMPARE(m_emulator.runOnce({QStringLiteral("--config"), m_emulator.configFile(),
                                 QStringLiteral("--data"), fresh, QStringLiteral("--export"),
                                 parent.filePath(QStringLiteral("tree.json"))},
                                {}, &output),
             0);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(fresh).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, 0700u);

    // One open to others is refused with a message, and left as it was.
    const QString shared = parent.filePath(QStringLiteral("shared"));
    QVERIFY(QDir().mkdir(shared));
    QCOMPARE(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QVERIFY(m_emulator.runOnce({QStringLiteral("--config"), m_emulator.configFile(),
                                QStringLiteral("--data"), shared},
                               {}, &output) != 0);
    QVERIFY2(output.contains("chmod 700"), output.constData());
    QCOMPARE(::stat(QFile::encodeName(shared).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, 01777u);
    QVERIFY(QDir(shared).isEmpty());
}

void TestHostileLoad::deletedSpaceIsGivenBack()
{
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start());
    const QString token = emulator.adminToken();
    QVERIFY(!token.isEmpty());
    const QString bulk = emulator.baseUrl() + QStringLiteral("/bulk/%1.json?auth=") + token;
    for (int i = 0; i < 8; ++i)
        QCOMPARE(http.request("PUT", bulk.arg(i), '"' + QByteArray(4000000, 'x') + '"').status,
                 200);
    const QString file = QDir(emulator.dataDir()).filePath(QStringLiteral("tollgate.sqlite"));
    const auto size = [&file] { return QFileInfo(file).size(); };
    // The journal is copied into the database file beside the server, with no request to
    // bring it about.
    QVERIFY2(QTest::qWaitFor([&] { return size() > 24 * 1024 * 1024; }, HangMs),
             qPrintable(QString::number(size())));
    // The pages reach the main file at a checkpoint; a write after the deletes brings one.
    QCOMPARE(http.request("DELETE", emulator.baseUrl() + QStringLiteral("/bulk.json?auth=") + token)
                 .status,
             200);
    QVERIFY2(QTest::qWaitFor(
                 [&] {
                     return http.request("PUT", bulk.arg(QStringLiteral("tick")), "1").status ==
                                200 &&
                            size() < 16 * 1024 * 1024;
                 },
                 HangMs),
             qPrintable(QString::number(size())));
}

QTEST_GUILESS_MAIN(TestHostileLoad)
#include "tst_hostileload.moc"
