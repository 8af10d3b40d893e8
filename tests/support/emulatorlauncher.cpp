// tollgate-emulator-launcher: starts tollgate-emulator processes on behalf of tests that cannot
// start or signal them themselves, namely Windows builds of the tests running under Wine on the
// Linux machine that runs the emulator. It listens on 127.0.0.1 and a free port and prints (or
// writes to --address-file) the value for TOLLGATE_EMULATOR_LAUNCHER: "TOKEN@127.0.0.1:PORT".
// Only clients that present the token, from the loopback interface, are served, and only the
// emulator binary named on the command line is ever run. See launcherprotocol.h.

#include "launchersession.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

constexpr int MaxSessions = 64;

QByteArray randomToken()
{
    QByteArray bytes(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()),
                                          bytes.size() / int(sizeof(quint32)));
    return bytes.toHex();
}

} // namespace

int main(int argc, char *argv[])
{
    // The launcher lives as long as whatever started it (the test runner), and its emulators as
    // long as the launcher.
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent)
        return 1;

    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starts tollgate-emulator for tests that run elsewhere on this machine (under Wine)."));
    parser.addHelpOption();
    const QCommandLineOption emulatorOption(QStringLiteral("emulator"),
                                            QStringLiteral("The tollgate-emulator binary."),
                                            QStringLiteral("path"));
    const QCommandLineOption addressOption(
        QStringLiteral("address-file"),
        QStringLiteral("Write the address for TOLLGATE_EMULATOR_LAUNCHER to this file instead of "
                       "printing it."),
        QStringLiteral("file"));
    parser.addOptions({emulatorOption, addressOption});
    parser.process(app);

    const QFileInfo emulator(parser.value(emulatorOption));
    if (!parser.isSet(emulatorOption) || !emulator.isFile() || !emulator.isExecutable()) {
        std::fprintf(stderr, "tollgate-emulator-launcher: --emulator must name an executable\n");
        return 2;
    }
    const QString emulatorPath = emulator.canonicalFilePath();
    const QByteArray token = randomToken();

    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "tollgate-emulator-launcher: cannot listen: %s\n",
                     qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &app, [&] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            const int sessions = int(app.findChildren<LauncherSession *>().size());
            if (!socket->peerAddress().isLoopback() || sessions >= MaxSessions) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            new LauncherSession(socket, emulatorPath, token, &app);
        }
    });

    const QByteArray address = token + "@127.0.0.1:" + QByteArray::number(server.serverPort());
    if (parser.isSet(addressOption)) {
        // Written whole or not at all, readable by this user only: it holds the token.
        QSaveFile file(parser.value(addressOption));
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            file.write(address + '\n') != address.size() + 1 || !file.commit()) {
            std::fprintf(stderr, "tollgate-emulator-launcher: cannot write %s\n",
                         qPrintable(parser.value(addressOption)));
            return 1;
        }
    } else {
        std::printf("%s\n", address.constData());
        std::fflush(stdout);
    }
    return app.exec();
}
