#pragma once

#include <QList>
#include <QParallelAnimationGroup>
#include <QPointer>
#include <QWidget>

class NoticeBar;
class QLabel;
class Screen;

// The ordered screens of the window. Only the top screen is shown and gets input; the ones
// beneath are hidden with their state unchanged. A screen that leaves the stack (pop, or the
// top one in replace) is hidden at once and deleted when control returns to the event loop,
// so callbacks bound to it die with it.
//
// The stack's contents change the moment push, replace or pop returns; the short slide that
// follows animates a picture of the screen that was left, never a live screen, so nothing
// depends on its timing. The window's notice floats above every screen.
class NavigationStack final : public QWidget {
    Q_OBJECT

public:
    static constexpr int TransitionMs = 250;

    explicit NavigationStack(QWidget *parent = nullptr);

    // The stack takes ownership of the screen.
    void push(Screen *screen);
    // Removes the top screen and puts screen in its place in one transition.
    void replace(Screen *screen);
    // Removes the top screen; the one beneath shows again as it was. The first screen of the
    // window is never popped.
    void pop();

    QList<Screen *> screens() const { return m_screens; }
    Screen *top() const { return m_screens.isEmpty() ? nullptr : m_screens.constLast(); }
    bool contains(const Screen *screen) const;

    void showNotice(const QString &text);
    NoticeBar *noticeBar() const { return m_notice; }

    // Page transitions; on by default.
    void setAnimated(bool animated) { m_animated = animated; }
    bool isAnimated() const { return m_animated; }

Q_SIGNALS:
    // After every push, replace and pop, with the new top screen in place.
    void changed();
    // Once the top screen stands still where it belongs: when the slide that follows a change
    // ends, or right after changed() when there is none. Until then the screen is still moving,
    // so what lies under a given point of the window is not yet known.
    void settled();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    enum class Direction { Forward, Back };

    void adopt(Screen *screen);
    void present(Screen *incoming, Screen *outgoing, Direction direction, bool discard);
    void slide(Screen *incoming, const QPixmap &outgoing, Direction direction);
    void finishTransition();

    QList<Screen *> m_screens;
    NoticeBar *m_notice;
    bool m_animated = true;
    QPointer<QParallelAnimationGroup> m_transition;
    QPointer<QLabel> m_snapshot;
    QPointer<Screen> m_sliding;
};
