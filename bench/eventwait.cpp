/*
 * Tests the condition before each round of events, so one that already holds returns true without
 * running the loop.
 */
#include "eventwait.h"

#include <QCoreApplication>
#include <QElapsedTimer>

bool EventWait::until(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}
