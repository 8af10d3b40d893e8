#pragma once

#include <QObject>

class QElapsedTimer;
class QWidget;

// Notes when a widget has been painted.
class PaintWatch final : public QObject {
public:
    explicit PaintWatch(QWidget *widget);

    // Runs the event loop until the widget's next paint is done: the milliseconds since clock
    // then, or -1 when timeoutMs passed first.
    double waitForPaint(const QElapsedTimer &clock, int timeoutMs = 10000);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_painted = false;
};
