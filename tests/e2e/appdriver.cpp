/*
 * Joins input actions to the trace lines that prove their effect. activate() and press() take the
 * program's mark, act through InputDriver and await a line from that mark on, so an older line of
 * the same text cannot satisfy them. start() or adopt() must come before activate() and
 * clickControl(), which look the window up in m_windows. Failures are copied into m_why, which a
 * later success does not clear.
 */
#include "appdriver.h"

#include <QRect>
#include <QRegularExpression>

AppDriver::AppDriver(const QString &display, std::chrono::milliseconds stepTimeout)
    : m_display(display)
    , m_stepTimeout(stepTimeout)
    , m_input(display)
{
}

bool AppDriver::start(AppProcess *app, const QString &program, QPoint windowAt)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The caller's desktop settings must not reach the program: scaling would shift sizes and
    // positions, and an input method could take the typed keys.
    for (const char *name : {"QT_QPA_PLATFORM", "QT_IM_MODULE", "XMODIFIERS", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_LOGGING_RULES"})
        environment.remove(QLatin1String(name));
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // Widgets only: no OpenGL to probe on a virtual display.
    environment.insert(QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none"));
    if (!app->start(program, environment)) {
        m_why = app->failure();
        return false;
    }
    // Searched from index 0, since nothing is marked before the start. In "window 123 shown" the
    // second word, 123, is the id.
    const auto shown = await(app, QStringLiteral("window (\\d+) shown"), 0);
    if (!shown)
        return false;
    const QString window = shown->text.section(QLatin1Char(' '), 1, 1);
    m_windows.insert(app, window);
    // Side by side, since there is no window manager to place them.
    if (!m_input.moveWindow(window, windowAt)) {
        m_why = m_input.error();
        return false;
    }
    return true;
}

std::optional<AppProcess::Line> AppDriver::await(AppProcess *app, const QString &pattern,
                                                 qsizetype from)
{
    auto line = app->waitFor(pattern, from, m_stepTimeout);
    if (!line)
        m_why = app->lastError();
    return line;
}

bool AppDriver::awaitScreen(AppProcess *app, const QString &screen, qsizetype from)
{
    return bool(await(app, QStringLiteral("screen ") + screen + QStringLiteral(":.*"), from));
}

bool AppDriver::activate(AppProcess *app)
{
    // A window that already has the keyboard does not become active again, so waiting for its line
    // could run into the timeout.
    if (m_active == app)
        return true;
    const qsizetype from = app->mark();
    if (!m_input.focusWindow(m_windows.value(app))) {
        m_why = m_input.error();
        return false;
    }
    if (!await(app, QStringLiteral("window active"), from))
        return false;
    m_active = app;
    return true;
}

bool AppDriver::press(AppProcess *app, const QString &keys, const QString &focusAfter)
{
    // Marked before the keys go out: the focus line may be there by the time key() returns.
    const qsizetype from = app->mark();
    return key(keys) && await(app, QStringLiteral("focus ") + focusAfter, from);
}

bool AppDriver::key(const QString &keys)
{
    if (m_input.key(keys))
        return true;
    m_why = m_input.error();
    return false;
}

bool AppDriver::type(const QString &text)
{
    if (m_input.type(text))
        return true;
    m_why = m_input.error();
    return false;
}

bool AppDriver::clickControl(AppProcess *app, const QString &screen, const QString &control)
{
    const auto shown = app->latest(QStringLiteral("screen ") + screen + QStringLiteral(":.*"));
    if (!shown) {
        m_why = QStringLiteral("%1 has not shown %2").arg(app->name(), screen);
        return false;
    }
    // Reads places such as okButton=40,20,100x30: name, left, top, width, height.
    static const QRegularExpression place(QStringLiteral("(\\w+)=(\\d+),(\\d+),(\\d+)x(\\d+)"));
    for (auto it = place.globalMatch(shown->text); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        if (found.captured(1) != control)
            continue;
        // For 40,20,100x30 the centre, and so the click, is at 89,34.
        const QRect rect(found.captured(2).toInt(), found.captured(3).toInt(),
                         found.captured(4).toInt(), found.captured(5).toInt());
        if (m_input.click(m_windows.value(app), rect.center()))
            return true;
        m_why = m_input.error();
        return false;
    }
    m_why =
        QStringLiteral("%1 shows no %2 on %3: %4").arg(app->name(), control, screen, shown->text);
    return false;
}
