/*
 * Turns the launcher's messages into blocking calls. start() sends the token, an optional file
 * limit and the command line; later waits go through waitUntil(), which reads lines until a
 * condition on the fields holds. handle() fills those fields with output, process ID, answers and
 * end state. A broken connection counts as a crashed end, so a wait for the end needs no
 * "finished" message.
 */
#include "launcherclient.h"

#include "launcherprotocol.h"

#include <QDeadlineTimer>
#include <utility>

QString LauncherClient::address()
{
    return qEnvironmentVariable("TOLLGATE_EMULATOR_LAUNCHER");
}

bool LauncherClient::start(const QString &address, const QStringList &arguments, int fileLimit,
                           int timeoutMs)
{
    // The address holds the launcher's token: no message repeats it.
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    const qsizetype colon = address.lastIndexOf(QLatin1Char(':'));
    bool portOk = false;
    const quint16 port = address.mid(colon + 1).toUShort(&portOk);
    // at <= 0 covers both a missing '@' and an empty token; a port above 65535 makes toUShort()
    // fail.
    if (at <= 0 || colon < at || !portOk || port == 0) {
        qWarning("TOLLGATE_EMULATOR_LAUNCHER must be TOKEN@HOST:PORT as "
                 "tollgate-emulator-launcher gives it");
        return false;
    }
    const QString host = address.mid(at + 1, colon - at - 1);
    connect(&m_socket, &QTcpSocket::readyRead, this, &LauncherClient::readLines);
    m_socket.connectToHost(host, port);
    if (!m_socket.waitForConnected(timeoutMs)) {
        qWarning("cannot reach tollgate-emulator-launcher at %s:%u: %s", qPrintable(host),
                 unsigned(port), qPrintable(m_socket.errorString()));
        return false;
    }
    send({"hello", address.left(at).toUtf8()});
    if (fileLimit > 0)
        send({"files", QByteArray::number(fileLimit)});
    QList<QByteArray> start{"start"};
    for (const QString &argument : arguments)
        start += argument.toUtf8();
    send(start);
    // A refusal ends this wait too: the launcher closes the connection and waitUntil() sets
    // m_finished. The process ID then tells success from failure.
    if (!waitUntil([this] { return m_processId != 0 || m_finished; }, timeoutMs) ||
        m_processId == 0) {
        qWarning("tollgate-emulator-launcher did not start the emulator: %s",
                 m_error.isEmpty() ? "no answer" : qPrintable(m_error));
        return false;
    }
    return true;
}

bool LauncherClient::waitForReadyRead(int timeoutMs)
{
    return waitUntil([this] { return !m_output.isEmpty(); }, timeoutMs);
}

QByteArray LauncherClient::readAll()
{
    return std::exchange(m_output, {});
}

bool LauncherClient::waitForFinished(int timeoutMs)
{
    if (m_processId == 0)
        return false;
    return waitUntil([this] { return m_finished; }, timeoutMs);
}

void LauncherClient::send(const QList<QByteArray> &words)
{
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return;
    m_socket.write(LauncherProtocol::line(words));
    // Hands the data over now, as the caller may not return to an event loop soon.
    m_socket.flush();
}

void LauncherClient::readLines()
{
    const qsizetype before = m_output.size();
    while (m_socket.canReadLine()) {
        QByteArray line = m_socket.readLine();
        line.chop(1);
        handle(LauncherProtocol::words(line));
    }
    // Emitted after the loop, so a slot that calls readAll() gets the output of all these lines in
    // one piece.
    if (m_output.size() > before)
        Q_EMIT readyRead();
}

void LauncherClient::handle(const QList<QByteArray> &words)
{
    const QByteArray kind = words.value(0);
    if (kind == "output") {
        m_output += words.value(1);
    } else if (kind == "started") {
        m_processId = words.value(1).toLongLong();
    } else if (kind == "ok" || kind == "failed") {
        m_answers += kind + ' ' + words.value(1);
    } else if (kind == "finished") {
        m_finished = true;
        m_exitCode = words.value(1).toInt();
        m_crashed = words.value(2) != "normal";
    } else if (kind == "error") {
        m_error = QString::fromUtf8(words.value(1));
        qWarning("tollgate-emulator-launcher: %s", qPrintable(m_error));
    }
}

template <typename Done> bool LauncherClient::waitUntil(Done done, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    // Lines may already be buffered, and waitForReadyRead() returns only for new data.
    readLines();
    while (!done()) {
        if (m_socket.state() != QAbstractSocket::ConnectedState) {
            // Lines that arrived before the close still count, above all "finished" with the real
            // exit code.
            readLines();
            // Without "finished" the emulator's fate is unknown; the launcher stops it.
            if (!m_finished) {
                m_finished = true;
                m_crashed = true;
            }
            return done();
        }
        if (deadline.hasExpired())
            return false;
        // An unlimited deadline has a remaining time of -1, so this then waits in steps of 1 ms.
        m_socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        readLines(); // also when called from a slot of readyRead, which then is not emitted
    }
    return true;
}

bool LauncherClient::command(const QByteArray &name, int timeoutMs)
{
    if (!isRunning())
        return false;
    send({name});
    // A connection that breaks before the answer gives false at once, not after timeoutMs.
    if (!waitUntil([this] { return !m_answers.isEmpty(); }, timeoutMs))
        return false;
    return m_answers.takeFirst() == "ok " + name;
}
