#pragma once

#include <QSize>
#include <QWidget>

#include <functional>

class NavigationStack;

// The application's window: one NavigationStack, whose first screen the window is given (the
// app's is the splash: splash::opening()). The default backend must have been asked to
// initialise (AuthClient::initialise()) before the window is made; the splash waits for it.
//
// Closing the window while a form's write is in flight does not lose it: the window stays,
// disabled and saying "Saving...", until every write has been answered (each within its own time
// limit). Then it closes, or, when a write failed, stays open with the failure's notice, which
// stays until the user dismisses it or another notice replaces it.
class MyApp final : public QWidget {
    Q_OBJECT

public:
    // The window opens at DefaultSize and can be made as small as MinimumSize, both within the
    // screen's available area: on a small screen, or at a large scale factor, it opens smaller.
    static constexpr QSize DefaultSize{1000, 700};
    static constexpr QSize MinimumSize{480, 560};

    // Puts the first screen on the window's stack, and connects whatever else the screens
    // follow there. The shell includes no screen: the screens' layer hands it its start.
    using Opening = std::function<void(NavigationStack *stack)>;

    explicit MyApp(const Opening &opening, QWidget *parent = nullptr);

    NavigationStack *navigation() const { return m_stack; }
    // Between a close that waits for writes and their answers.
    bool isClosing() const { return m_closing; }

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void fitToScreen();
    void writesSettled(const QStringList &failures);
    // A write that timed out and was answered later is told over whatever screen is on top,
    // until the user acts.
    void tellLateAnswers();

    NavigationStack *m_stack;
    bool m_closing = false;
    bool m_fitted = false; // to the screen, with the frame, on the first show
};
