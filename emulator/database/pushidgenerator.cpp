/*
 * Builds a key from the later of the given time and the last one used, so keys depend on this
 * generator's state as well as on the clock.
 */
#include "pushidgenerator.h"

#include <QRandomGenerator>

namespace {
constexpr char Alphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
}

QString PushIdGenerator::next(qint64 nowMs)
{
    if (nowMs < m_lastTime)
        nowMs = m_lastTime; // the clock went back: keep keys increasing
    const bool sameTime = nowMs == m_lastTime;
    m_lastTime = nowMs;

    char id[20];
    qint64 t = nowMs;
    for (int i = 7; i >= 0; --i) {
        id[i] = Alphabet[t % 64];
        t /= 64;
    }
    if (!sameTime) {
        for (int &r : m_random)
            r = int(QRandomGenerator::system()->bounded(64));
    } else {
        // The twelve digits act as one base-64 number, so an ending of 5, 63, 63 becomes 6, 0, 0.
        int i = 11;
        while (i >= 0 && m_random[i] == 63) {
            m_random[i] = 0;
            --i;
        }
        if (i >= 0)
            ++m_random[i];
    }
    for (int i = 0; i < 12; ++i)
        id[8 + i] = Alphabet[m_random[i]];
    return QString::fromLatin1(id, 20);
}
