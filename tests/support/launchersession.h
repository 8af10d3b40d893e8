#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <optional>

class QTcpSocket;

// One client connection of tollgate-emulator-launcher (see launcherprotocol.h): it starts one
// tollgate-emulator with the client's arguments, passes the emulator's output and exit to the
// client and the client's stdin data and signals to the emulator, and stops the emulator when the
// client goes away. It deletes itself once both the connection and the emulator are gone.
class LauncherSession final : public QObject {
    Q_OBJECT
public:
    LauncherSession(QTcpSocket *socket, const QString &emulator, const QByteArray &token,
                    QObject *parent = nullptr);
    ~LauncherSession() override;

    // An argument of a Windows client as an argument for this machine: a path on drive Z:, which
    // is Wine's view of the root folder, becomes the Unix path ("Z:\tmp\a" and "Z:/tmp/a" give
    // "/tmp/a"), also as the value of "--name=value". Paths on other drives and UNC paths name
    // nothing here and give no value. Other arguments stay as they are.
    static std::optional<QString> hostArgument(const QString &argument);

private:
    enum class Stage { Hello, Ready, Running, Finished };

    void readLines();
    void handle(const QList<QByteArray> &words);
    void start(const QList<QByteArray> &arguments);
    bool signalEmulator(int signal);
    void forwardOutput();
    void emulatorFinished(int exitCode, QProcess::ExitStatus status);
    void connectionClosed();
    void refuse(const QByteArray &message);
    void send(const QList<QByteArray> &words);
    void deleteWhenDone();

    QTcpSocket *m_socket;
    QProcess *m_process = nullptr;
    QString m_emulator;
    QByteArray m_token;
    Stage m_stage = Stage::Hello;
    int m_fileLimit = 0;
    bool m_connected = true;
};
