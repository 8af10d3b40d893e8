#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

class QPropertyAnimation;

// The window's transient notice: text on a dark rounded bar at the bottom of its parent, shown
// for four seconds over whatever screen is on top. A text too long for one line wraps at word
// boundaries onto more lines, and the bar grows to hold them. Dragging it downwards dismisses it
// at once; a notice without a time limit also goes with a click. A new notice replaces the one
// still showing and gets the full time.
class NoticeBar final : public QWidget {
    Q_OBJECT

public:
    static constexpr int DurationMs = 4000;

    explicit NoticeBar(QWidget *parent);

    // With a duration of 0 the notice stays until it is replaced or dismissed.
    void showNotice(const QString &text, int durationMs = DurationMs);
    void dismiss();

    QString text() const { return m_text; }
    bool isShowing() const { return m_showing; } // from showNotice() until the notice ends

    // Follows the parent's size; the owner calls this when the parent is resized.
    void reposition();
    // Where the notice rests while it shows, centred at the bottom of its parent.
    QRect restingGeometry() const;

Q_SIGNALS:
    // The notice starts to leave: its time is up, it was dragged away or dismiss() was called.
    // A notice replaced by a new one does not leave.
    void dismissed();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void slideTo(const QPoint &target, bool hideAtEnd);

    QString m_text;
    bool m_showing = false;
    int m_durationMs = DurationMs;
    QTimer m_timer;
    QPointer<QPropertyAnimation> m_slide;
    bool m_dragging = false;
    qreal m_pressY = 0; // global
    int m_grabbedY = 0;
};
