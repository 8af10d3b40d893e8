#pragma once

#include "myapp.h"
#include "screen.h"

#include <QTimer>

#include <chrono>

// The first screen: a spinner on white, no title bar. It shows for at least its duration and
// until the backend has finished initialising, then pushes the login screen, or a screen that
// explains why the configuration could not be read. It stays beneath them for good.
class splash final : public Screen {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds Duration{3000};

    explicit splash(std::chrono::milliseconds duration = Duration, QWidget *parent = nullptr);

    // How the app's window opens: a splash of duration as its first screen, and a return to the
    // login screen whenever the session ends (returnToLoginWhenSessionEnds). Tests shorten the
    // duration.
    static MyApp::Opening opening(std::chrono::milliseconds duration = Duration);

private:
    void proceed();

    QTimer m_timer;
    bool m_backendSettled = false;
    QString m_backendProblem;
    bool m_proceeded = false;
};
