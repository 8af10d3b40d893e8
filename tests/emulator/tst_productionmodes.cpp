/*
 * Checks three command-line switches of the emulator, each in a test that starts an emulator of
 * its own with just that switch. The tests talk to it over HTTP and compare status codes, error
 * codes or returned JSON. Sign-ins and database access go through TestHttp, while the redirect
 * test writes raw requests to a socket so that it sees the 307 itself and its headers.
 */
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTest>
#include <QUrl>

// The switches that make the emulator answer the way the production services do where they
// differ from the Firebase emulators.
class TestProductionModes final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void enumerationProtection();
    void streamsAreRedirected();
    void indexKeyedChildrenAsArrays();
};

namespace {

// A reply without an error object gives an empty string, since a missing JSON value reads as an
// empty object or text, so an unexpected success fails the comparison.
QString signInError(TestHttp &http, const EmulatorProcess &emulator, const QString &email,
                    const QString &password)
{
    return http.signIn(emulator.baseUrl(), emulator.apiKey(), email, password)
        .json()
        .toObject()
        .value("error")
        .toObject()
        .value("message")
        .toString();
}

// The head of the reply to a raw request: status line and headers.
QByteArray replyHead(quint16 port, const QByteArray &request)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(10000))
        return {};
    socket.write(request);
    QByteArray received;
    // The 10 s limit a pause, not the whole reply: each wait starts anew, and the loop also ends
    // when the peer closes.
    while (!received.contains("\r\n\r\n") && socket.waitForReadyRead(10000))
        received += socket.readAll();
    // Cuts off body bytes that came along with the head. If the blank line never arrived, indexOf
    // gives -1 and the result is empty, which fails the callers' startsWith checks.
    return received.left(received.indexOf("\r\n\r\n"));
}

} // namespace

void TestProductionModes::enumerationProtection()
{
    EmulatorProcess emulator;
    QVERIFY(emulator.start({"--enumeration-protection"}));
    TestHttp http;
    // The account must exist first, or the wrong password below would be just another unknown
    // address.
    QCOMPARE(
        http.signUp(emulator.baseUrl(), emulator.apiKey(), "known@example.com", "secret1").status,
        200);
    QCOMPARE(signInError(http, emulator, "known@example.com", "wrong1"),
             "INVALID_LOGIN_CREDENTIALS");
    QCOMPARE(signInError(http, emulator, "nobody@example.com", "secret1"),
             "INVALID_LOGIN_CREDENTIALS");
    // Other failures keep their codes, and a good sign-in still works.
    QCOMPARE(signInError(http, emulator, "known@example.com", ""), "MISSING_PASSWORD");
    QCOMPARE(
        http.signIn(emulator.baseUrl(), emulator.apiKey(), "known@example.com", "secret1").status,
        200);
}

void TestProductionModes::streamsAreRedirected()
{
    EmulatorProcess emulator;
    QVERIFY(emulator.start({"--redirect-streams"}));
    // The escaped plus sign shows whether the query is passed on untouched: decoded to "+", it
    // would fail the comparison below.
    const QByteArray target = "/VehicleInfo.json?ns=x&auth=a%2Bb";
    const QByteArray head = replyHead(emulator.port(), "GET " + target +
                                                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                                           "Accept: text/event-stream\r\n\r\n");
    QVERIFY2(head.startsWith("HTTP/1.1 307 "), head.constData());
    QByteArray location;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // with the space after the colon; 9 is the length of "location:".
    for (const QByteArray &line : head.split('\n')) {
        if (line.toLower().startsWith("location:"))
            location = line.mid(9).trimmed();
    }
    const QUrl url(QString::fromLatin1(location));
    QCOMPARE(url.host(), "127.0.0.1");
    // QUrl gives -1 when no port is named, so the redirect has to name one, and a different one.
    QVERIFY(url.port() > 0 && url.port() != emulator.port());
    QCOMPARE(url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority), target);

    // Only streams move: a plain read is answered where it is asked.
    const QByteArray plain =
        replyHead(emulator.port(), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY2(plain.startsWith("HTTP/1.1 401 "), plain.constData());
    // The second address serves the database itself.
    const QByteArray there =
        replyHead(quint16(url.port()), "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QVERIFY2(there.startsWith("HTTP/1.1 401 "), there.constData());
}

void TestProductionModes::indexKeyedChildrenAsArrays()
{
    EmulatorProcess emulator;
    QVERIFY(emulator.start({"--arrays"}));
    TestHttp http;
    const QString token = http.idToken(emulator.baseUrl(), emulator.apiKey(),
                                       EmulatorProcess::AdminEmail, emulator.adminPassword());
    const QString url = emulator.baseUrl() + "/Modes.json?auth=" + token;
    const QByteArray tree = R"({"dense":{"0":"a","1":"b","3":"d"},"sparse":{"0":"a","5":"f"},)"
                            R"("zero":{"01":"x","1":"y"},"named":{"1":"x","a":"y"},)"
                            R"("nested":{"1":{"0":true,"1":false}}})";
    QCOMPARE(http.request("PUT", url, tree).status, 200);
    const QJsonObject read = http.get(url).json().toObject();
    // More than half of the indices up to the largest in use: an array with gaps as null.
    QCOMPARE(read.value("dense"), QJsonValue(QJsonArray{"a", "b", QJsonValue(), "d"}));
    // Two children with a largest index of 5 are too few: an array would hold four nulls.
    QCOMPARE(read.value("sparse"), QJsonValue(QJsonObject{{"0", "a"}, {"5", "f"}}));
    // "01" does not count as an index, and one such key keeps the whole node an object.
    QCOMPARE(read.value("zero"), QJsonValue(QJsonObject{{"01", "x"}, {"1", "y"}}));
    QCOMPARE(read.value("named"), QJsonValue(QJsonObject{{"1", "x"}, {"a", "y"}}));
    // A single child at index 1 is enough for an array with null at 0, and the inner node is
    // converted as well.
    QCOMPARE(read.value("nested"), QJsonValue(QJsonArray{QJsonValue(), QJsonArray{true, false}}));
}

QTEST_GUILESS_MAIN(TestProductionModes)
#include "tst_productionmodes.moc"
