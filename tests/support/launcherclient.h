#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpSocket>

// One tollgate-emulator run through tollgate-emulator-launcher (see launcherprotocol.h), with the
// few blocking calls of QProcess that EmulatorProcess uses. Paths among the arguments are given
// as this process sees them; the launcher maps Wine's drive Z: to its own files.
class LauncherClient final : public QObject {
    Q_OBJECT
public:
    // The value of TOLLGATE_EMULATOR_LAUNCHER ("TOKEN@127.0.0.1:PORT"), empty when it is unset.
    static QString address();

    // Connects and starts the emulator; false (with a warning) when the launcher cannot be
    // reached or refuses. fileLimit > 0 sets the emulator's limit of open files.
    bool start(const QString &address, const QStringList &arguments, int fileLimit, int timeoutMs);
    bool isRunning() const { return m_processId != 0 && !m_finished; }
    qint64 processId() const { return isRunning() ? m_processId : 0; } // the launcher's view

    bool pause(int timeoutMs) { return command("pause", timeoutMs); }
    bool resume(int timeoutMs) { return command("resume", timeoutMs); }
    void terminate() { send({"terminate"}); }
    void kill() { send({"kill"}); }
    void write(const QByteArray &data) { send({"stdin", data}); }
    void closeWriteChannel() { send({"close-stdin"}); }

    // Waits for more output; false on timeout or once the emulator has ended.
    bool waitForReadyRead(int timeoutMs);
    QByteArray readAll();
    bool waitForFinished(int timeoutMs);
    // After the end: the exit code, or -1 when the emulator crashed or the connection broke.
    int exitCode() const { return m_crashed ? -1 : m_exitCode; }

Q_SIGNALS:
    void readyRead();

private:
    void send(const QList<QByteArray> &words);
    void readLines();
    void handle(const QList<QByteArray> &words);
    // Reads from the launcher until done() holds; false if it does not within timeoutMs.
    template <typename Done> bool waitUntil(Done done, int timeoutMs);
    bool command(const QByteArray &name, int timeoutMs);

    QTcpSocket m_socket;
    QByteArray m_output;
    QList<QByteArray> m_answers; // "ok pause", "failed resume", ...
    QString m_error;
    qint64 m_processId = 0;
    bool m_finished = false;
    bool m_crashed = false;
    int m_exitCode = -1;
};
