#pragma once

#include "appprocess.h"
#include "inputdriver.h"

#include <QHash>
#include <QPoint>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>

// Drives tollgate programs on the test's X display the way a person does, through the keyboard
// and the mouse (InputDriver), and waits for what each program's trace (AppProcess) says came
// of it, never for time to pass. Every call says whether it worked; why() tells why the last one
// did not, with the trace lines that did come.
class AppDriver final {
public:
    AppDriver(const QString &display, std::chrono::milliseconds stepTimeout);

    // Starts program as app on the display, its window placed at windowAt.
    bool start(AppProcess *app, const QString &program, QPoint windowAt);
    // Takes app, started elsewhere, with its X window (a Windows program under Wine, whose
    // trace names a Windows handle, not an X window).
    void adopt(AppProcess *app, const QString &window) { m_windows.insert(app, window); }
    // The first trace line of app from index from on that matches pattern as a whole.
    std::optional<AppProcess::Line> await(AppProcess *app, const QString &pattern, qsizetype from);
    bool awaitScreen(AppProcess *app, const QString &screen, qsizetype from);
    // Gives app's window the keyboard, unless it has it already.
    bool activate(AppProcess *app);
    // Keys to the window with the keyboard, then the focus they should move to.
    bool press(AppProcess *app, const QString &keys, const QString &focusAfter);
    bool key(const QString &keys);
    bool type(const QString &text);
    // Clicks control where app's trace last placed it on screen.
    bool clickControl(AppProcess *app, const QString &screen, const QString &control);

    QString why() const { return m_why; }

private:
    QString m_display;
    std::chrono::milliseconds m_stepTimeout;
    InputDriver m_input;
    QHash<const AppProcess *, QString> m_windows; // X window id of each program
    AppProcess *m_active = nullptr;               // the one that has the keyboard
    QString m_why;                                // why the last call failed
};
