/*
 * Makes one xdotool command line of each keyboard or mouse action and runs it to its end. The
 * public calls only build the arguments; run() tells apart a command that did not start, did not
 * finish or failed, and puts it in m_error with the command's text. Success does not clear
 * m_error, so read it right after a call that returned false.
 */
#include "inputdriver.h"

#include <QProcess>

namespace {

constexpr int CommandTimeoutMs = 20000;
// Between two keys, as a quick typist leaves.
const QString KeyDelayMs = QStringLiteral("25");

} // namespace

InputDriver::InputDriver(const QString &display)
    : m_display(display)
{
}

bool InputDriver::focusWindow(const QString &window)
{
    // With --sync the command returns once the focus has moved, so the keys sent next reach this
    // window.
    return run({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
}

bool InputDriver::moveWindow(const QString &window, QPoint topLeft)
{
    return run({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                QString::number(topLeft.x()), QString::number(topLeft.y())});
}

bool InputDriver::key(const QString &keys)
{
    return run({QStringLiteral("key"), QStringLiteral("--delay"), KeyDelayMs, keys});
}

bool InputDriver::type(const QString &text)
{
    // What is typed may be a password: it is not repeated in error().
    m_hidden = text;
    const bool done = run({QStringLiteral("type"), QStringLiteral("--delay"), KeyDelayMs, text});
    // Cleared after run() has built its message; left set, it would go on altering the messages of
    // later commands.
    m_hidden.clear();
    return done;
}

bool InputDriver::click(const QString &window, QPoint at)
{
    // Two xdotool commands in one run: the pointer moves first, then button 1 clicks where it is.
    return run({QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                QStringLiteral("--sync"), QString::number(at.x()), QString::number(at.y()),
                QStringLiteral("click"), QStringLiteral("1")});
}

bool InputDriver::run(const QStringList &arguments)
{
    QProcess xdotool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    xdotool.setProcessEnvironment(environment);
    xdotool.setProcessChannelMode(QProcess::MergedChannels);
    xdotool.start(QStringLiteral("xdotool"), arguments);
    // Only this copy for the message is masked: a typed "abc" reads as "<3 characters>".
    QStringList shown = arguments;
    if (!m_hidden.isEmpty())
        shown.replaceInStrings(m_hidden, QStringLiteral("<%1 characters>").arg(m_hidden.size()));
    const QString command = QStringLiteral("xdotool ") + shown.join(QLatin1Char(' '));
    if (!xdotool.waitForStarted(CommandTimeoutMs)) {
        m_error = command + QStringLiteral(": ") + xdotool.errorString();
        return false;
    }
    if (!xdotool.waitForFinished(CommandTimeoutMs)) {
        xdotool.kill();
        // Waits for the killed process to end, so that the QProcess is not destroyed while it
        // runs.
        xdotool.waitForFinished();
        m_error = command + QStringLiteral(": did not finish in time");
        return false;
    }
    if (xdotool.exitStatus() != QProcess::NormalExit || xdotool.exitCode() != 0) {
        m_error = command + QStringLiteral(": failed: ") +
                  QString::fromLocal8Bit(xdotool.readAll()).trimmed();
        return false;
    }
    return true;
}
