/*
 * Serves one client connection in stages: Hello accepts only the token, Ready takes the file limit
 * and the start, Running passes stdin data and signals on, and Finished ignores what still
 * arrives. Lines go from readLines() through handle() to the process, whose output and exit return
 * through send(). Connection and emulator may end in either order; the handler of each end calls
 * deleteWhenDone(), which deletes the session once both are over.
 */
#include "launchersession.h"

#include "launcherprotocol.h"

#include <QTcpSocket>
#include <QTimer>
#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/types.h>

namespace {

// In milliseconds: the longest wait for the emulator to start, and the time it gets for an orderly
// stop before it is killed.
constexpr int StopTimeoutMs = 10000;
constexpr int MaxFileLimit = 1 << 20;

bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    // Gathers the differences of all bytes instead of stopping at the first, so the time taken
    // does not show how many leading bytes match.
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

// Gives no value for a path that names nothing here. "Z:" becomes "/", "C:\a" and "Z:a" give no
// value, and "tmp/a" stays as it is.
std::optional<QString> hostPath(const QString &path)
{
    const bool drive = path.size() >= 2 && path[0].isLetter() && path[1] == QLatin1Char(':');
    if (drive) {
        // "Z:name", relative to the drive's current folder, has no fixed meaning either.
        if (path[0].toUpper() != QLatin1Char('Z') ||
            (path.size() > 2 && path[2] != QLatin1Char('/') && path[2] != QLatin1Char('\\')))
            return std::nullopt;
        QString local = path.mid(2);
        local.replace(QLatin1Char('\\'), QLatin1Char('/'));
        return local.isEmpty() ? QStringLiteral("/") : local;
    }
    if (path.startsWith(QLatin1String("\\\\")))
        return std::nullopt;
    return path;
}

} // namespace

LauncherSession::LauncherSession(QTcpSocket *socket, const QString &emulator,
                                 const QByteArray &token, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_emulator(emulator)
    , m_token(token)
{
    // The session owns the socket from here on and deletes it with itself.
    m_socket->setParent(this);
    // A line longer than this cannot complete; readLines() then refuses it.
    m_socket->setReadBufferSize(LauncherProtocol::MaxLineLength + 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &LauncherSession::readLines);
    connect(m_socket, &QTcpSocket::disconnected, this, &LauncherSession::connectionClosed);
    // A client that left before this point causes no further disconnected signal. The timer runs
    // the cleanup from the event loop, after the constructor has returned.
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QTimer::singleShot(0, this, &LauncherSession::connectionClosed);
}

LauncherSession::~LauncherSession()
{
    // Done here while the members still exist, because waitForFinished() can emit finished and so
    // call emulatorFinished() on this object.
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(StopTimeoutMs);
    }
}

std::optional<QString> LauncherSession::hostArgument(const QString &argument)
{
    const qsizetype equals = argument.indexOf(QLatin1Char('='));
    // Only the first '=' splits, and equals > 2 asks for a name: "--data=Z:\tmp\a" becomes
    // "--data=/tmp/a", while "--=x" goes to hostPath() whole.
    if (argument.startsWith(QLatin1String("--")) && equals > 2) {
        const auto value = hostPath(argument.mid(equals + 1));
        if (!value)
            return std::nullopt;
        return argument.left(equals + 1) + *value;
    }
    return hostPath(argument);
}

void LauncherSession::readLines()
{
    // The state is checked before each line because handle() may refuse one, and the lines behind
    // it must then not be obeyed.
    while (m_socket->state() == QAbstractSocket::ConnectedState && m_socket->canReadLine()) {
        QByteArray line = m_socket->readLine();
        line.chop(1);
        handle(LauncherProtocol::words(line));
    }
    if (m_socket->state() == QAbstractSocket::ConnectedState &&
        m_socket->bytesAvailable() > LauncherProtocol::MaxLineLength)
        refuse("line too long");
}

void LauncherSession::handle(const QList<QByteArray> &words)
{
    const QByteArray command = words.value(0);
    switch (m_stage) {
    case Stage::Hello:
        if (command == "hello" && words.size() == 2 && sameSecret(words[1], m_token))
            m_stage = Stage::Ready;
        else
            refuse("not authorised");
        return;
    case Stage::Ready:
        // The stage stays Ready, so "files" can be left out, and the last of several counts.
        if (command == "files" && words.size() == 2) {
            bool ok = false;
            const int files = words[1].toInt(&ok);
            if (!ok || files < 1 || files > MaxFileLimit)
                refuse("bad file limit");
            else
                m_fileLimit = files;
        } else if (command == "start") {
            start(words.mid(1));
        } else {
            refuse("expected start");
        }
        return;
    case Stage::Running:
        if (command == "stdin" && words.size() == 2) {
            m_process->write(words[1]);
        } else if (command == "close-stdin" && words.size() == 1) {
            m_process->closeWriteChannel();
        } else if ((command == "pause" || command == "resume") && words.size() == 1) {
            const bool ok = signalEmulator(command == "pause" ? SIGSTOP : SIGCONT);
            send({ok ? "ok" : "failed", command});
        } else if (command == "terminate" && words.size() == 1) {
            signalEmulator(SIGCONT); // a stopped process takes the signal only once continued
            m_process->terminate();
        } else if (command == "kill" && words.size() == 1) {
            m_process->kill();
        } else {
            refuse("unknown command");
        }
        return;
    case Stage::Finished:
        return; // the commands the client sent before it heard of the end
    }
}

void LauncherSession::start(const QList<QByteArray> &arguments)
{
    // All arguments are mapped before the process is created, so a refused path leaves nothing
    // running.
    QStringList args;
    for (const QByteArray &argument : arguments) {
        const auto host = hostArgument(QString::fromUtf8(argument));
        if (!host) {
            refuse("a path outside drive Z: names no file of this machine: " + argument);
            return;
        }
        args += *host;
    }
    m_process = new QProcess(this);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before the emulator's program is loaded, so the launcher keeps its own
    // file limit.
    m_process->setChildProcessModifier([files = m_fileLimit] {
        // Should the launcher die, its emulators die with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (files > 0) {
            const rlimit limit{rlim_t(files), rlim_t(files)};
            setrlimit(RLIMIT_NOFILE, &limit);
        }
    });
    connect(m_process, &QProcess::readyRead, this, &LauncherSession::forwardOutput);
    connect(m_process, &QProcess::finished, this, &LauncherSession::emulatorFinished);
    m_process->start(m_emulator, args);
    // Blocks until the program runs or fails to. After a failure the stage stays Ready, and
    // refuse() closes the connection, which leads to the cleanup.
    if (!m_process->waitForStarted(StopTimeoutMs)) {
        refuse("cannot start the emulator: " + m_process->errorString().toUtf8());
        return;
    }
    m_stage = Stage::Running;
    send({"started", QByteArray::number(m_process->processId())});
}

bool LauncherSession::signalEmulator(int signal)
{
    // The state check matters: processId() is 0 once the process has ended, and kill() with 0
    // would signal the launcher's whole process group.
    return m_process->state() == QProcess::Running &&
           ::kill(pid_t(m_process->processId()), signal) == 0;
}

void LauncherSession::forwardOutput()
{
    const QByteArray output = m_process->readAll();
    if (!output.isEmpty())
        send({"output", output});
}

void LauncherSession::emulatorFinished(int exitCode, QProcess::ExitStatus status)
{
    // Output may still be unread, and the client must get it before "finished".
    forwardOutput();
    m_stage = Stage::Finished;
    send({"finished", QByteArray::number(exitCode),
          status == QProcess::NormalExit ? "normal" : "crashed"});
    m_socket->disconnectFromHost(); // after what is still to send
    // Deletes the session if the client left first; otherwise connectionClosed() does so when the
    // socket has closed.
    deleteWhenDone();
}

void LauncherSession::connectionClosed()
{
    // The disconnected signal and the constructor's timer can both lead here; only the first call
    // counts.
    if (!m_connected)
        return;
    m_connected = false;
    if (m_process && m_process->state() != QProcess::NotRunning) {
        // A paused emulator would not act on the stop request until continued.
        signalEmulator(SIGCONT);
        m_process->terminate();
        // The timer is tied to m_process, so it lapses if the session and its process are deleted
        // earlier.
        QTimer::singleShot(StopTimeoutMs, m_process, &QProcess::kill);
    }
    deleteWhenDone();
}

void LauncherSession::refuse(const QByteArray &message)
{
    // The message is queued first, as disconnectFromHost() still sends what is pending. An
    // emulator that runs is then stopped by connectionClosed().
    send({"error", message});
    m_socket->disconnectFromHost();
}

void LauncherSession::send(const QList<QByteArray> &words)
{
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        m_socket->write(LauncherProtocol::line(words));
}

void LauncherSession::deleteWhenDone()
{
    // While the emulator runs, its finished signal still needs this object. Deletion is deferred
    // because the callers are slots of the socket and the process, both children of the session,
    // which must not vanish in the middle of their own signal.
    if (!m_connected && (!m_process || m_process->state() == QProcess::NotRunning))
        deleteLater();
}
