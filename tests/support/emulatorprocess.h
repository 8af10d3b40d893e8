#pragma once

#include <QMap>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class LauncherClient;

// Starts a real tollgate-emulator on 127.0.0.1 and a free port, with its own temporary data
// folder and configuration, and stops it when destroyed.
//
// When TOLLGATE_EMULATOR_LAUNCHER is set, and always on Windows, the emulator is started through
// tollgate-emulator-launcher instead (the Windows tests run under Wine against the Linux
// emulator); the API and its behaviour stay the same. The temporary folder must then be on Wine's
// drive Z:, e.g. TEMP=Z:\tmp\..., so the emulator finds the files.
class EmulatorProcess final {
public:
    static constexpr const char *ApiKey = "test-api-key";
    static constexpr const char *ProjectId = "tollgate-test";
    static constexpr const char *AdminEmail = "admin@example.com";
    // Rules for tests of the client library rather than of the shipped rules: every signed-in
    // account reads everything and writes under VehicleInfo and VehicleOwners, administrators
    // write anywhere, nothing checks the records' shapes or owners.
    static constexpr const char *SignedInRules =
        R"({"rules": {".read": "auth != null", ".write": "isAdministrator",)"
        R"( "VehicleInfo": {".write": "auth != null"},)"
        R"( "VehicleOwners": {".write": "auth != null"}}})";

    EmulatorProcess();
    ~EmulatorProcess();
    EmulatorProcess(const EmulatorProcess &) = delete;
    EmulatorProcess &operator=(const EmulatorProcess &) = delete;

    // Starts the emulator and waits for its ready line. extraArgs are appended to the command,
    // and after them the words of the environment variable TOLLGATE_EMULATOR_ARGS.
    bool start(const QStringList &extraArgs = {});
    // The limit of open files (soft and hard) the next start() gives the emulator; 0 keeps ours.
    void setFileLimit(int files) { m_fileLimit = files; }
    // 0 when not running; through the launcher, the process ID on the launcher's machine.
    qint64 processId() const;
    // Enforce these rules instead of the shipped ones from the next start().
    bool useRules(const QByteArray &rules);
    // Names these administrators in the configuration the next start() reads.
    bool setAdministrators(const QStringList &emails);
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

    // An administrator's ID token (signed in afresh).
    QString adminToken() const;
    // Records the account of idToken in CustomerAccounts, as "Create New Users" does, so the
    // rules let it use the data. Returns false when the write fails.
    bool enableAccount(const QString &idToken) const;
    // Signs up (or in) and enables the account; returns its ID token, empty on failure.
    QString customerToken(const QString &email,
                          const QString &password = QStringLiteral("secret-12")) const;

    static QString binary();
    // Whether emulators are started through tollgate-emulator-launcher.
    static bool usesLauncher();
    QString configFile() const;
    QString dataDir() const;
    quint16 port() const { return m_port; }
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString apiKey() const { return QString::fromLatin1(ApiKey); }
    QString adminPassword() const { return m_adminPassword; } // printed at the first start
    QByteArray output() const { return m_output; }

private:
    bool waitForOutput(int timeoutMs);
    QByteArray takeOutput();

    QTemporaryDir m_dir;
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<LauncherClient> m_launched; // instead of m_process, through the launcher
    quint16 m_port = 0;
    int m_fileLimit = 0;
    QString m_adminPassword;
    QString m_rulesFile;
    QByteArray m_output;
};
