/*
 * An event filter sets a flag when a paint event arrives, and the waiting loop polls it.
 */
#include "paintwatch.h"

#include "eventwait.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

PaintWatch::PaintWatch(QWidget *widget)
{
    widget->installEventFilter(this);
}

double PaintWatch::waitForPaint(const QElapsedTimer &clock, int timeoutMs)
{
    m_painted = false;
    if (!EventWait::until([this] { return m_painted; }, timeoutMs))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

bool PaintWatch::eventFilter(QObject *, QEvent *event)
{
    if (event->type() == QEvent::Paint)
        m_painted = true;
    // Passing the event on lets the widget paint before the loop sees the flag.
    return false;
}
