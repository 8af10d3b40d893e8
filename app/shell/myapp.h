#pragma once

#include <QWidget>

#include <chrono>

class NavigationStack;

// The application's window: one NavigationStack whose first screen is the splash. The
// default backend must have been asked to initialise (AuthClient::initialise()) before the
// window is made; the splash waits for it.
class MyApp final : public QWidget {
    Q_OBJECT

public:
    explicit MyApp(QWidget *parent = nullptr);
    // splashDuration is how long the splash shows at least; tests shorten it.
    explicit MyApp(std::chrono::milliseconds splashDuration, QWidget *parent = nullptr);

    NavigationStack *navigation() const { return m_stack; }

private:
    NavigationStack *m_stack;
};
