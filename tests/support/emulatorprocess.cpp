/*
 * Runs a tollgate-emulator process for a test, either directly through QProcess or through a
 * LauncherClient, and gives the test its address and tokens. The constructor writes the
 * configuration, start() launches the process and reads the port and administrator password from
 * its output, and the token methods then talk to it over HTTP. At most one of m_launched and
 * m_process is set, and the methods that control the process pick their path by it. The
 * configuration and data paths stay the same across restarts of one object.
 */
#include "emulatorprocess.h"

#include "launcherclient.h"
#include "testhttp.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>
#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/types.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#include <sys/resource.h>
#endif

namespace {
constexpr int StartTimeoutMs = 10000;
// Also limits how long pause() and resume() wait for the launcher.
constexpr int StopTimeoutMs = 10000;
} // namespace

EmulatorProcess::EmulatorProcess()
{
    setAdministrators({QLatin1String(AdminEmail)});
}

// Replaces the whole configuration file, so the list given here takes the place of the earlier
// one, including the account set by the constructor.
bool EmulatorProcess::setAdministrators(const QStringList &emails)
{
    QJsonArray administrators;
    for (const QString &email : emails)
        administrators.append(email);
    const QJsonObject config{{QStringLiteral("firebase"),
                              QJsonObject{{QStringLiteral("apiKey"), QLatin1String(ApiKey)},
                                          {QStringLiteral("projectId"), QLatin1String(ProjectId)},
                                          {QStringLiteral("databaseURL"),
                                           QStringLiteral("https://%1-default-rtdb.firebaseio.com")
                                               .arg(QLatin1String(ProjectId))}}},
                             {QStringLiteral("administratorAccounts"), administrators}};
    QFile file(configFile());
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(QJsonDocument(config).toJson()) > 0;
}

EmulatorProcess::~EmulatorProcess()
{
    // The body runs before the members are destroyed, so the process is told to stop while m_dir
    // still exists.
    terminate();
}

bool EmulatorProcess::usesLauncher()
{
#ifdef Q_OS_WIN
    // A Windows process under Wine can neither wait for nor signal the Linux emulator.
    return true;
#else
    return !LauncherClient::address().isEmpty();
#endif
}

QString EmulatorProcess::binary()
{
    QString dir = qEnvironmentVariable("TOLLGATE_BIN_DIR");
    // The default is relative, so it depends on the directory the tests are run from.
    if (dir.isEmpty())
        dir = QStringLiteral("build/bin");
    return QDir(dir).filePath(QStringLiteral("tollgate-emulator"));
}

// Signs in anew on each call. The password is known only once start() has seen it in the output,
// and it is kept over later starts that print none.
QString EmulatorProcess::adminToken() const
{
    return TestHttp().idToken(baseUrl(), apiKey(), QLatin1String(AdminEmail), m_adminPassword);
}

// Reads the user's id and email from the token's middle part, then writes the email under that id
// in CustomerAccounts with the administrator's token. A string without dots yields an empty
// payload, hence no claims and false.
bool EmulatorProcess::enableAccount(const QString &idToken) const
{
    const QByteArray payload = QByteArray::fromBase64(idToken.toLatin1().split('.').value(1),
                                                      QByteArray::Base64UrlEncoding);
    const QJsonObject claims = QJsonDocument::fromJson(payload).object();
    const QString uid = claims.value(QStringLiteral("sub")).toString();
    const QString email = claims.value(QStringLiteral("email")).toString();
    if (uid.isEmpty() || email.isEmpty())
        return false;
    QByteArray body;
    // Going through an array gets the email quoted and escaped as JSON. Dropping the first and
    // last byte removes the brackets: ["x"] becomes "x".
    body = QJsonDocument(QJsonArray{email}).toJson(QJsonDocument::Compact);
    body = body.mid(1, body.size() - 2); // the string alone
    const TestHttp::Reply r = TestHttp().request(
        "PUT",
        baseUrl() + QStringLiteral("/CustomerAccounts/") + uid + QStringLiteral(".json?auth=") +
            QString::fromLatin1(QUrl::toPercentEncoding(adminToken())),
        body);
    return r.status == 200;
}

QString EmulatorProcess::customerToken(const QString &email, const QString &password) const
{
    const QString token = TestHttp().idToken(baseUrl(), apiKey(), email, password);
    if (token.isEmpty() || !enableAccount(token))
        return {};
    return token;
}

QString EmulatorProcess::configFile() const
{
    return m_dir.filePath(QStringLiteral("tollgate.json"));
}

QString EmulatorProcess::dataDir() const
{
    return m_dir.filePath(QStringLiteral("data"));
}

// Returns 0 when nothing has been started.
qint64 EmulatorProcess::processId() const
{
    if (m_launched)
        return m_launched->processId();
    return m_process ? m_process->processId() : 0;
}

// Meaningful only after start() has succeeded, since the port is read from the emulator's output.
QString EmulatorProcess::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

// Takes effect at the next start(), which passes the file on once m_rulesFile is set; a running
// emulator is not told.
bool EmulatorProcess::useRules(const QByteArray &rules)
{
    m_rulesFile = m_dir.filePath(QStringLiteral("database.rules.json"));
    QFile file(m_rulesFile);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(rules) == rules.size();
}

// Returns true only when the emulator has reported its port. Port 0 lets the system choose a free
// one, so several emulators can run side by side.
bool EmulatorProcess::start(const QStringList &extraArgs)
{
    terminate();
    QStringList args{QStringLiteral("--config"), configFile(),
                     QStringLiteral("--data"),   dataDir(),
                     QStringLiteral("--host"),   QStringLiteral("127.0.0.1"),
                     QStringLiteral("--port"),   QStringLiteral("0")};
    if (!m_rulesFile.isEmpty())
        args += {QStringLiteral("--rules"), m_rulesFile};
    args += extraArgs;
    // Runs of the client's tests against the production behaviours the emulator can put on.
    args +=
        qEnvironmentVariable("TOLLGATE_EMULATOR_ARGS").split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (usesLauncher()) {
        m_launched = std::make_unique<LauncherClient>();
        if (!m_launched->start(LauncherClient::address(), args, m_fileLimit, StartTimeoutMs)) {
            m_launched.reset();
            return false;
        }
    } else {
        m_process = std::make_unique<QProcess>();
        // The lines searched for below are found whether they come on standard output or standard
        // error.
        m_process->setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
        // A test that is killed cannot stop its emulator; the kernel does it instead.
        m_process->setChildProcessModifier([files = m_fileLimit] {
            // The setting survives exec. It is tied to the thread that started the process, so the
            // signal also comes when that thread ends.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (files > 0) {
                // Setting the hard limit as well keeps an unprivileged emulator from raising the
                // soft one again.
                const rlimit limit{rlim_t(files), rlim_t(files)};
                setrlimit(RLIMIT_NOFILE, &limit);
            }
        });
#endif
        m_process->start(binary(), args);
        if (!m_process->waitForStarted(StartTimeoutMs))
            return false;
    }
    static const QRegularExpression ready(
        QStringLiteral("listening on http://127\\.0\\.0\\.1:(\\d+)"));
    static const QRegularExpression password(
        QStringLiteral("administrator account (\\S+) with password: (\\S+)"));
    // One limit for all the reads together, counted after the launch has succeeded.
    QDeadlineTimer deadline(30000);
    QByteArray pending;
    while (!deadline.hasExpired()) {
        // At least 1 ms is passed, so the timeout stays positive even if the deadline runs out
        // just after the loop's check.
        if (!waitForOutput(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        const QByteArray chunk = takeOutput();
        m_output += chunk;
        // m_output still holds the text of earlier runs, whose old port must not match. This
        // buffer starts empty with each start and grows by chunks, so a line whose beginning came
        // in an earlier read is still found.
        pending += chunk;
        const QString text = QString::fromUtf8(pending);
        // Searched before the ready line, because that match leaves the loop and a password in the
        // same chunk would be missed.
        for (auto it = password.globalMatch(text); it.hasNext();) {
            const auto m = it.next();
            if (m.captured(1) == QLatin1String(AdminEmail))
                m_adminPassword = m.captured(2);
        }
        const auto m = ready.match(text);
        if (m.hasMatch()) {
            m_port = quint16(m.captured(1).toUInt());
            // Keep draining output so the emulator never blocks on a full pipe.
            const auto drain = [this] { m_output += takeOutput(); };
            // The sender is also the context object, so the connection goes away when the process
            // object is reset.
            if (m_launched)
                QObject::connect(m_launched.get(), &LauncherClient::readyRead, m_launched.get(),
                                 drain);
            else
                QObject::connect(m_process.get(), &QProcess::readyRead, m_process.get(), drain);
            return true;
        }
    }
    qWarning("emulator did not become ready; output:\n%s", m_output.constData());
    return false;
}

// Needs m_launched or m_process to be set, as does takeOutput().
bool EmulatorProcess::waitForOutput(int timeoutMs)
{
    return m_launched ? m_launched->waitForReadyRead(timeoutMs)
                      : m_process->waitForReadyRead(timeoutMs);
}

QByteArray EmulatorProcess::takeOutput()
{
    return m_launched ? m_launched->readAll() : m_process->readAll();
}

// SIGSTOP cannot be caught or ignored. The process stays alive with its sockets open but answers
// nothing, and isRunning() still reports true.
bool EmulatorProcess::pause()
{
    if (m_launched)
        return m_launched->pause(StopTimeoutMs);
#ifdef Q_OS_UNIX
    return m_process && m_process->state() == QProcess::Running &&
           ::kill(pid_t(m_process->processId()), SIGSTOP) == 0;
#else
    return false;
#endif
}

bool EmulatorProcess::resume()
{
    if (m_launched)
        return m_launched->resume(StopTimeoutMs);
#ifdef Q_OS_UNIX
    return m_process && m_process->state() == QProcess::Running &&
           ::kill(pid_t(m_process->processId()), SIGCONT) == 0;
#else
    return false;
#endif
}

// Ends the emulator without a chance to shut down in order. No resume() is needed first, as
// SIGKILL also ends a stopped process.
void EmulatorProcess::kill()
{
    if (m_launched && m_launched->isRunning()) {
        m_launched->kill();
        m_launched->waitForFinished(StopTimeoutMs);
    }
    m_launched.reset();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(StopTimeoutMs);
    }
    m_process.reset();
}

// Asks for an orderly exit and falls back to killing after StopTimeoutMs, so a stuck emulator can
// hold this up for about twice that. It does nothing when no process is set, which lets start()
// and the destructor call it freely.
void EmulatorProcess::terminate()
{
    if (m_launched && m_launched->isRunning()) {
        m_launched->terminate(); // the launcher continues a paused emulator first
        if (!m_launched->waitForFinished(StopTimeoutMs)) {
            m_launched->kill();
            m_launched->waitForFinished(StopTimeoutMs);
        }
    }
    m_launched.reset();
    if (m_process && m_process->state() != QProcess::NotRunning) {
        resume(); // a stopped process would take the signal only once continued
        m_process->terminate();
        if (!m_process->waitForFinished(StopTimeoutMs)) {
            m_process->kill();
            m_process->waitForFinished(StopTimeoutMs);
        }
    }
    // Reset comes after the wait, because destroying a QProcess that is still running kills it.
    m_process.reset();
}

bool EmulatorProcess::isRunning() const
{
    if (m_launched)
        return m_launched->isRunning();
    return m_process && m_process->state() == QProcess::Running;
}

// Runs the binary to its end as a separate process on the same configuration and data, leaving
// m_process and m_launched alone. Returns its exit code, or -1 if it does not start or takes
// longer than 60 seconds; in those cases output is left untouched.
int EmulatorProcess::runOnce(const QStringList &args, const QByteArray &stdinData,
                             QByteArray *output)
{
    const QStringList all =
        QStringList{QStringLiteral("--config"), configFile(), QStringLiteral("--data"), dataDir()} +
        args;
    if (usesLauncher()) {
        LauncherClient p;
        if (!p.start(LauncherClient::address(), all, 0, StartTimeoutMs))
            return -1;
        if (!stdinData.isEmpty())
            p.write(stdinData);
        p.closeWriteChannel();
        if (!p.waitForFinished(60000)) {
            p.kill();
            p.waitForFinished(StopTimeoutMs);
            return -1;
        }
        if (output)
            *output = p.readAll();
        return p.exitCode();
    }
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(binary(), all);
    if (!p.waitForStarted(StartTimeoutMs))
        return -1;
    p.write(stdinData);
    // Gives the process an end of file, without which one that reads its input to the end would
    // wait until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return -1;
    }
    if (output)
        *output = p.readAll();
    // The exit code means nothing after a crash, so that case is reported as -1 too, though output
    // has been filled by then.
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
