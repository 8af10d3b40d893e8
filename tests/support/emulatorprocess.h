#pragma once

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Starts a real tollgate-emulator on 127.0.0.1 and a free port, with its own temporary data
// folder and configuration, and stops it when destroyed.
class EmulatorProcess final {
public:
    static constexpr const char *ApiKey = "test-api-key";
    static constexpr const char *ProjectId = "tollgate-test";
    static constexpr const char *AdminEmail = "admin@example.com";

    EmulatorProcess();
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // Starts the emulator and waits for its ready line. extraArgs are appended to the command.
    bool start(const QStringList &extraArgs = {});
    // Stops the process without ending it (SIGSTOP): requests wait, unanswered, until resume().
    bool pause();
    bool resume();
    void kill();      // SIGKILL, no chance to clean up
    void terminate(); // orderly stop
    bool isRunning() const;

    // Runs the emulator binary once to completion (e.g. --export, --set-password) on the same
    // data folder; returns its exit code, with its output in *output.
    int runOnce(const QStringList &args, const QByteArray &stdinData = {},
                QByteArray *output = nullptr);

    static QString binary();
    QString configFile() const;
    QString dataDir() const;
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString apiKey() const { return QString::fromLatin1(ApiKey); }
    QString adminPassword() const { return m_adminPassword; } // printed at the first start
    QByteArray output() const { return m_output; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QString m_adminPassword;
    QByteArray m_output;
};
