/*
 * Turns a child program's output into an indexed list of trace lines that a test can wait on.
 * QProcess signals lead to readOutput(), which cuts the bytes into lines; takeLine() adds to
 * m_trace or sets m_failure, and lineArrived wakes the event loop inside waitFor(). Output is
 * taken in only while events are processed or QProcess itself waits. m_trace only grows, which
 * keeps an index from mark() valid.
 */
#include "appprocess.h"

#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>

#ifdef Q_OS_LINUX
#include <csignal>
#include <sys/prctl.h>
#endif

namespace {

constexpr char TraceCategory[] = "tollgate.trace";

// Each line starts with the moment it was written, as Qt's "%{time boot}" gives it.
const QRegularExpression &stampedLine()
{
    // The groups are time, category and message: "12.345 tollgate.trace window active" gives
    // 12.345, tollgate.trace and "window active".
    static const QRegularExpression line(QStringLiteral("^\\s*(\\d+\\.\\d+) (\\S+) (.*)$"));
    return line;
}

QRegularExpression whole(const QString &pattern)
{
    // Anchored at both ends, so that "focus a" does not match the line "focus ab".
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

} // namespace

AppProcess::AppProcess(const QString &name, QObject *parent)
    : QObject(parent)
    , m_name(name)
{
    m_process.setProcessChannelMode(QProcess::MergedChannels);
#ifdef Q_OS_LINUX
    // A test that is killed cannot stop its programs; the kernel does it instead.
    m_process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#endif
    connect(&m_process, &QProcess::readyRead, this, &AppProcess::readOutput);
    connect(&m_process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        // Unread output comes first, so that a sanitizer report is kept as the failure rather than
        // the exit code that follows it.
        readOutput();
        if (!m_stopping && m_failure.isEmpty()) {
            m_failure = status == QProcess::CrashExit
                            ? QStringLiteral("%1 crashed").arg(m_name)
                            : QStringLiteral("%1 ended with exit code %2").arg(m_name).arg(code);
        }
        // Sent even without new output, or a waitFor() under way would sleep on until its
        // deadline.
        Q_EMIT lineArrived();
    });
}

AppProcess::~AppProcess()
{
    // Members are destroyed in reverse order, m_partial and m_output before m_process. A program
    // still running then would report its end to a handler that uses them.
    stop();
}

bool AppProcess::start(const QString &program, QProcessEnvironment environment,
                       const QStringList &arguments)
{
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("%1.debug=true").arg(QLatin1String(TraceCategory)));
    environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                       QStringLiteral("%{time boot} %{category} %{message}"));
    // Wine hands the QT_ variables to a Windows program only when they come prefixed with WINE.
    if (QFileInfo(program).fileName() == QLatin1String("wine")) {
        // keys() returns a list of its own, so inserting during the loop is fine. The two settings
        // made above are covered as well: QT_LOGGING_RULES gets the twin WINEQT_LOGGING_RULES.
        for (const QString &name : environment.keys()) {
            if (name.startsWith(QLatin1String("QT_")))
                environment.insert(QLatin1String("WINE") + name, environment.value(name));
        }
    }
    m_process.setProcessEnvironment(environment);
    m_process.start(program, arguments);
    if (!m_process.waitForStarted(20000)) {
        m_failure = QStringLiteral("%1 did not start: %2").arg(m_name, m_process.errorString());
        return false;
    }
    return true;
}

void AppProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    // Set before the program is asked to end, because the finished handler runs inside
    // waitForFinished() and would record a failure.
    m_stopping = true;
    m_process.terminate();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished(10000);
    }
}

void AppProcess::readOutput()
{
    const QByteArray chunk = m_process.readAll();
    if (chunk.isEmpty())
        return;
    m_output += chunk;
    m_partial += chunk;
    qsizetype end;
    // A chunk may stop anywhere: "foc" and then "us a\n" make one line. Cutting before decoding
    // also keeps a split UTF-8 character whole.
    while ((end = m_partial.indexOf('\n')) >= 0) {
        takeLine(m_partial.left(end));
        m_partial.remove(0, end + 1);
    }
    Q_EMIT lineArrived();
}

void AppProcess::takeLine(const QByteArray &line)
{
    // A Windows program (under Wine) ends its lines with CR LF.
    const QString text = QString::fromUtf8(line.endsWith('\r') ? line.chopped(1) : line);
    // The first failure stands; later reports are found only in m_output.
    if (m_failure.isEmpty() && (text.contains(QLatin1String("ERROR: AddressSanitizer")) ||
                                text.contains(QLatin1String("ERROR: LeakSanitizer")) ||
                                text.contains(QLatin1String("runtime error:")))) {
        m_failure = QStringLiteral("%1 reported: %2").arg(m_name, text.trimmed());
    }
    const QRegularExpressionMatch match = stampedLine().match(text);
    if (match.hasMatch() && match.captured(2) == QLatin1String(TraceCategory))
        m_trace.append({match.captured(1).toDouble(), match.captured(3)});
}

std::optional<AppProcess::Line> AppProcess::waitFor(const QString &pattern, qsizetype from,
                                                    std::chrono::milliseconds timeout)
{
    const QRegularExpression expected = whole(pattern);
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.start(timeout);
    qsizetype next = from;
    for (;;) {
        // Lines already there are searched before any waiting, and next keeps its place so that
        // none is matched twice.
        for (; next < m_trace.size(); ++next) {
            if (expected.match(m_trace.at(next).text).hasMatch())
                return m_trace.at(next);
        }
        // Checked after the search, so a line that came together with the failure or the deadline
        // still counts.
        if (!m_failure.isEmpty() || !deadline.isActive())
            break;
        QEventLoop loop;
        // Nothing can arrive between the search and these connections, since output needs a
        // running event loop.
        connect(this, &AppProcess::lineArrived, &loop, &QEventLoop::quit);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        loop.exec();
    }
    m_lastError = QStringLiteral("%1: no trace line \"%2\" within %3 ms%4\nits trace since:\n%5")
                      .arg(m_name, pattern)
                      .arg(timeout.count())
                      .arg(m_failure.isEmpty() ? QString() : QStringLiteral("; ") + m_failure,
                           recentTrace(from));
    return std::nullopt;
}

std::optional<AppProcess::Line> AppProcess::latest(const QString &pattern) const
{
    const QRegularExpression expected = whole(pattern);
    for (auto it = m_trace.crbegin(); it != m_trace.crend(); ++it) {
        if (expected.match(it->text).hasMatch())
            return *it;
    }
    return std::nullopt;
}

QString AppProcess::recentTrace(qsizetype from) const
{
    QStringList lines;
    // A negative index is taken as the start of the trace.
    for (qsizetype i = qMax<qsizetype>(0, from); i < m_trace.size(); ++i)
        lines << QStringLiteral("  %1 %2").arg(m_trace.at(i).at, 0, 'f', 3).arg(m_trace.at(i).text);
    return lines.isEmpty() ? QStringLiteral("  (none)") : lines.join(QLatin1Char('\n'));
}
