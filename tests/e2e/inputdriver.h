#pragma once

#include <QPoint>
#include <QString>
#include <QStringList>

// The keyboard and the mouse of the test's X display, worked through xdotool the way a person
// works them: keys go to the window that has the input focus, a click to whatever lies under the
// pointer. Every call waits for xdotool to finish, at most 20 seconds, and says whether it
// worked; error() tells why not.
class InputDriver final {
public:
    explicit InputDriver(const QString &display);

    bool focusWindow(const QString &window);
    bool moveWindow(const QString &window, QPoint topLeft);
    // Key names as xdotool knows them: "Tab", "shift+Tab", "ctrl+a", "space", "Return".
    bool key(const QString &keys);
    bool type(const QString &text);
    // A left click at a point given in the window's own pixels.
    bool click(const QString &window, QPoint at);

    QString error() const { return m_error; }

private:
    bool run(const QStringList &arguments);

    QString m_display;
    QString m_error;
    QString m_hidden; // the text being typed
};
