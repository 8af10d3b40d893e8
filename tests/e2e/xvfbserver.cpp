/*
 * Runs an Xvfb process for a test and learns its display from it. start() forks and execs the
 * server with the write end of a pipe, then waits for the display number on the read end; stop()
 * ends it with SIGTERM and, if that is not enough, SIGKILL. m_pid is the state they share: above
 * zero while there is a child to end. runTest() builds the GUI application only after the server
 * is up.
 */
#include "xvfbserver.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QDir>
#include <QGuiApplication>

#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

constexpr int ReadyTimeoutMs = 20000;
constexpr int StopTimeoutMs = 10000;

// Waits for pid to end, up to timeoutMs; true when it has.
bool reap(pid_t pid, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const pid_t done = waitpid(pid, nullptr, WNOHANG);
        // An error other than EINTR, such as ECHILD, means there is no child left to wait for, so
        // it counts as ended.
        if (done == pid || (done < 0 && errno != EINTR))
            return true;
        if (deadline.hasExpired())
            return false;
        const timespec pause{0, 10 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

} // namespace

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(QSize screenSize, const QString &logFile, QString *error)
{
    stop();
    int ready[2];
    if (pipe(ready) != 0) {
        *error = QStringLiteral("pipe: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    // pipe() sets no close-on-exec flag, so the descriptor keeps this number in the server and can
    // be passed as text.
    const QByteArray readyFd = QByteArray::number(ready[1]);
    const QByteArray screen = QByteArray::number(screenSize.width()) + 'x' +
                              QByteArray::number(screenSize.height()) + "x24";
    const QByteArray log = logFile.toLocal8Bit();
    const char *const argv[] = {
        "Xvfb",      "-displayfd", readyFd.constData(), "-screen", "0", screen.constData(),
        "-nolisten", "tcp",        "-noreset",          nullptr};

    const pid_t pid = fork();
    if (pid < 0) {
        *error = QStringLiteral("fork: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        close(ready[0]);
        close(ready[1]);
        return false;
    }
    if (pid == 0) {
        // The server must not outlive a test that is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(ready[0]);
        const int out = open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out >= 0) {
            dup2(out, STDOUT_FILENO);
            dup2(out, STDERR_FILENO);
        }
        execvp(argv[0], const_cast<char *const *>(argv));
        _exit(127);
    }
    m_pid = pid;
    // With this copy left open, read() would not see the end of the pipe when the server dies, and
    // the loop would sit out its whole timeout.
    close(ready[1]);

    // The server writes its display number, then a newline, once it accepts connections.
    QByteArray number;
    const QDeadlineTimer deadline(ReadyTimeoutMs);
    while (!number.endsWith('\n') && !deadline.hasExpired()) {
        pollfd wait{ready[0], POLLIN, 0};
        // At least 1 ms, since the deadline may pass between the loop's check and this call.
        const int polled = poll(&wait, 1, int(qMax<qint64>(1, deadline.remainingTime())));
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            break;
        char chunk[16];
        const ssize_t got = read(ready[0], chunk, sizeof chunk);
        if (got <= 0)
            break; // the server ended
        number.append(chunk, got);
    }
    close(ready[0]);
    bool ok = false;
    // "99\n" gives 99 and so the display ":99"; a number without its newline may be cut short and
    // is refused below.
    const int displayNumber = number.trimmed().toInt(&ok);
    if (!number.endsWith('\n') || !ok) {
        *error = QStringLiteral("Xvfb did not become ready; see %1").arg(logFile);
        stop();
        return false;
    }
    m_display = QStringLiteral(":%1").arg(displayNumber);
    return true;
}

void XvfbServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    if (!reap(m_pid, StopTimeoutMs)) {
        kill(m_pid, SIGKILL);
        reap(m_pid, StopTimeoutMs);
    }
    // Makes a second stop(), such as the destructor's, do nothing instead of signalling a pid that
    // may have been reused.
    m_pid = -1;
    m_display.clear();
}

int XvfbServer::runTest(int argc, char **argv, QSize screenSize, const QString &folder,
                        const std::function<int(const QString &display)> &run)
{
    QDir().mkpath(folder);
    XvfbServer xvfb;
    QString error;
    if (!xvfb.start(screenSize, QDir(folder).filePath(QStringLiteral("xvfb.log")), &error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Qt reads these when the application object is built, so they must be set before it.
    qputenv("DISPLAY", xvfb.display().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    QGuiApplication app(argc, argv);
    return run(xvfb.display());
}
