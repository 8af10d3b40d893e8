#pragma once

#include <QSize>
#include <QString>

#include <sys/types.h>

#include <functional>

// An X server of the test's own: Xvfb on the first free display, which the server picks itself
// (-displayfd), so that tests running side by side never share one. It stops when the object
// goes, and dies with the test process if that is killed.
//
// Needs no Qt application object, so that it can be started before the test's own GUI
// application connects to it.
class XvfbServer final {
public:
    XvfbServer() = default;
    ~XvfbServer();
    XvfbServer(const XvfbServer &) = delete;
    XvfbServer &operator=(const XvfbServer &) = delete;

    // Starts a server with one screen of the given size, its output going to logFile, and
    // waits for it to be ready. On failure error says why.
    bool start(QSize screenSize, const QString &logFile, QString *error);
    void stop();

    QString display() const { return m_display; } // ":N"

    // The main of a test that drives windows on a server of its own: starts the server (its log
    // in folder), then the test's GUI application on it, which is what takes the screenshots,
    // and returns what run answers for the display.
    static int runTest(int argc, char **argv, QSize screenSize, const QString &folder,
                       const std::function<int(const QString &display)> &run);

private:
    pid_t m_pid = -1;
    QString m_display;
};
