/*
 * Runs the real launcher as a child process and checks it from a client's side: how it translates
 * path arguments, what it refuses, and that an emulator ends with its client. One launcher,
 * started in initTestCase(), serves the whole run, and the address it prints there is what the
 * later tests connect with. The refusal tests write protocol lines to a bare socket through
 * converse(). The last test goes through LauncherClient and then reads the emulator's state from
 * /proc, so it needs Linux.
 */
#include "emulatorprocess.h"
#include "launcherclient.h"
#include "launcherprotocol.h"
#include "launchersession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTest>
#include <memory>

class TestEmulatorLauncher final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void hostArgument_data();
    void hostArgument();
    void refusals_data();
    void refusals();
    void closedConnectionStopsEmulator();

private:
    // Speaks the protocol by hand: sends the lines and returns what the launcher answers until
    // it closes the connection.
    QList<QList<QByteArray>> converse(const QList<QList<QByteArray>> &lines);

    QProcess m_launcher;
    QString m_address;
};

void TestEmulatorLauncher::initTestCase()
{
    // The launcher is looked up in the emulator's own directory, so both programs have to be built
    // into the same place.
    const QDir bin(QFileInfo(EmulatorProcess::binary()).absolutePath());
    m_launcher.start(bin.filePath(QStringLiteral("tollgate-emulator-launcher")),
                     {QStringLiteral("--emulator"), EmulatorProcess::binary()});
    QVERIFY(m_launcher.waitForStarted());
    // Waits for a whole line, since output can arrive in pieces and readLine() would then hand
    // back part of the address.
    QTRY_VERIFY_WITH_TIMEOUT(m_launcher.canReadLine(), 30000);
    m_address = QString::fromLatin1(m_launcher.readLine().trimmed());
    QVERIFY2(QRegularExpression(QStringLiteral("^[0-9a-f]{32}@127\\.0\\.0\\.1:\\d+$"))
                 .match(m_address)
                 .hasMatch(),
             qPrintable(m_address));
}

void TestEmulatorLauncher::cleanupTestCase()
{
    m_launcher.terminate();
    QVERIFY(m_launcher.waitForFinished());
}

void TestEmulatorLauncher::hostArgument_data()
{
    // The rows expect drive Z: to stand for the root of this machine's files, also after the '='
    // of an option. Another drive, a UNC path or a Z: path with no slash after the colon gives no
    // value; for those rows the expected text is not compared.
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("expected");
    QTest::newRow("slashes") << "Z:/tmp/a b/c.json" << true << "/tmp/a b/c.json";
    QTest::newRow("backslashes") << "Z:\\tmp\\x\\data" << true << "/tmp/x/data";
    QTest::newRow("lower-case drive") << "z:\\tmp" << true << "/tmp";
    QTest::newRow("drive root") << "Z:" << true << "/";
    QTest::newRow("option value") << "--import=Z:\\tmp\\t.json" << true << "--import=/tmp/t.json";
    QTest::newRow("other drive") << "C:\\users\\me\\Temp\\x" << false << "";
    QTest::newRow("other drive, slashes") << "c:/windows" << false << "";
    QTest::newRow("other drive in option") << "--export=D:\\out.json" << false << "";
    QTest::newRow("relative to drive") << "Z:tmp\\x" << false << "";
    QTest::newRow("UNC") << "\\\\server\\share\\x" << false << "";
    QTest::newRow("unix path") << "/tmp/x" << true << "/tmp/x";
    QTest::newRow("option") << "--port" << true << "--port";
    QTest::newRow("host") << "127.0.0.1" << true << "127.0.0.1";
    QTest::newRow("option with plain value")
        << "--token-lifetime=4" << true << "--token-lifetime=4";
}

void TestEmulatorLauncher::hostArgument()
{
    QFETCH(QString, argument);
    QFETCH(bool, accepted);
    QFETCH(QString, expected);
    const auto result = LauncherSession::hostArgument(argument);
    QCOMPARE(result.has_value(), accepted);
    if (accepted)
        QCOMPARE(*result, expected);
}

QList<QList<QByteArray>> TestEmulatorLauncher::converse(const QList<QList<QByteArray>> &lines)
{
    const qsizetype at = m_address.indexOf(QLatin1Char('@'));
    const qsizetype colon = m_address.lastIndexOf(QLatin1Char(':'));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_address.mid(colon + 1).toUShort());
    if (!socket.waitForConnected(10000))
        return {{"no connection"}};
    for (QList<QByteArray> line : lines) {
        // TOKEN in a table row is replaced by the running launcher's token; other words go out as
        // written. The line is a copy, so the caller's list keeps its placeholder.
        for (QByteArray &word : line) {
            if (word == "TOKEN")
                word = m_address.left(at).toLatin1();
        }
        socket.write(LauncherProtocol::line(line));
    }
    QList<QList<QByteArray>> answers;
    // Lines already buffered are still read after the launcher has closed the connection, so an
    // error sent just before the close is not lost.
    while (socket.state() == QAbstractSocket::ConnectedState || socket.canReadLine()) {
        if (socket.canReadLine()) {
            QByteArray line = socket.readLine();
            line.chop(1);
            answers += LauncherProtocol::words(line);
        } else if (!socket.waitForReadyRead(30000) &&
                   socket.state() == QAbstractSocket::ConnectedState) {
            // Thirty seconds of silence on an open connection: the marker makes the caller's
            // comparison fail instead of passing for a proper close.
            answers += QList<QByteArray>{"still open"};
            break;
        }
    }
    return answers;
}

// Every refusal ends the connection with an error, before any emulator is started.
void TestEmulatorLauncher::refusals_data()
{
    using Lines = QList<QList<QByteArray>>;
    QTest::addColumn<Lines>("lines");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("no token") << Lines{{"start", "--version"}} << QByteArray("not authorised");
    QTest::newRow("wrong token") << Lines{{"hello", "0123"}, {"start", "--version"}}
                                 << QByteArray("not authorised");
    QTest::newRow("http") << Lines{{"GET", "/", "HTTP/1.1"}} << QByteArray("not authorised");
    QTest::newRow("path on drive C:")
        << Lines{{"hello", "TOKEN"}, {"start", "--config", "C:\\users\\x\\tollgate.json"}}
        << QByteArray("a path outside drive Z: names no file of this machine: "
                      "C:\\users\\x\\tollgate.json");
    QTest::newRow("command before start")
        << Lines{{"hello", "TOKEN"}, {"kill"}} << QByteArray("expected start");
    QTest::newRow("bad file limit")
        << Lines{{"hello", "TOKEN"}, {"files", "0"}} << QByteArray("bad file limit");
}

void TestEmulatorLauncher::refusals()
{
    QFETCH(QList<QList<QByteArray>>, lines);
    QFETCH(QByteArray, error);
    const auto answers = converse(lines);
    // Comparing the whole list demands exactly one answer and then a close. A second answer, say
    // to the start that follows a wrong token, fails the test.
    QCOMPARE(answers, (QList<QList<QByteArray>>{{"error", error}}));
}

// The emulator runs with the client's arguments and limits, and ends when its client goes away
// without a word, as a test killed by a timeout does.
void TestEmulatorLauncher::closedConnectionStopsEmulator()
{
    EmulatorProcess fixture; // for its configuration and data folder
    auto client = std::make_unique<LauncherClient>();
    // Port 0 lets the system choose a free port. The 200 is the open-file limit that is looked up
    // in /proc below.
    QVERIFY(
        client->start(m_address,
                      {QStringLiteral("--config"), fixture.configFile(), QStringLiteral("--data"),
                       fixture.dataDir(), QStringLiteral("--host"), QStringLiteral("127.0.0.1"),
                       QStringLiteral("--port"), QStringLiteral("0")},
                      200, 10000));
    QByteArray output;
    // The message may be split over several reads, so the output is gathered. A failed wait ends
    // the loop, and the check after it prints what had come.
    while (!output.contains("listening on http://127.0.0.1:") && client->waitForReadyRead(30000))
        output += client->readAll();
    QVERIFY2(output.contains("listening on http://127.0.0.1:"), output.constData());
    const qint64 pid = client->processId();
    QVERIFY(pid > 0);
    const QString proc = QStringLiteral("/proc/%1").arg(pid);
    QFile limits(proc + QStringLiteral("/limits"));
    QVERIFY(limits.open(QIODevice::ReadOnly));
    // The row holds the soft limit and then the hard one; both have to be 200.
    QVERIFY(QRegularExpression(QStringLiteral("Max open files +200 +200 "))
                .match(QString::fromLatin1(limits.readAll()))
                .hasMatch());
    // Resolving both links shows that the pid is the emulator's own and not that of some process
    // in between.
    QVERIFY(QFileInfo(proc + QStringLiteral("/exe")).canonicalFilePath() ==
            QFileInfo(EmulatorProcess::binary()).canonicalFilePath());

    // The state letter is the third field: "1234 (name) T 1" split at spaces gives T at index 2. A
    // process that is gone gives an empty array.
    const auto state = [&proc] {
        QFile stat(proc + QStringLiteral("/stat"));
        return stat.open(QIODevice::ReadOnly) ? stat.readAll().split(' ').value(2) : QByteArray();
    };
    QVERIFY(client->pause(10000));
    QTRY_COMPARE(state(), "T"); // stopped
    QVERIFY(client->resume(10000));
    QTRY_VERIFY(state() != "T");
    // Paused again so that the client leaves while the emulator is stopped. A stopped process does
    // not act on SIGTERM until it is continued, which makes this the harder case.
    QVERIFY(client->pause(10000));
    QTRY_COMPARE(state(), "T");
    client.reset(); // the connection closes; the launcher continues and stops the emulator
    // An ended process keeps its /proc entry until its parent collects it, so this also waits for
    // that.
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(proc), 15000);
}

QTEST_GUILESS_MAIN(TestEmulatorLauncher)
#include "tst_emulatorlauncher.moc"
