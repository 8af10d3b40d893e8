/*
 * Keeps a failure count and the time of the last failure per lower-cased address. A caller asks
 * allowed() before an attempt and reports the outcome with failed() or succeeded(); allowed()
 * itself records nothing.
 */
#include "signinthrottle.h"

qint64 SignInThrottle::delayMs(int count)
{
    if (count < FreeFailures)
        return 0;
    // The fifth failure gives 0 doublings and 1 s, the sixth 2 s; from the fifteenth, 1024 s is
    // cut to 900 s. The limit of 20 keeps the shift in range.
    const int doublings = qMin(count - FreeFailures, 20);
    return qMin<qint64>(1000LL << doublings, MaxDelaySeconds * 1000);
}

bool SignInThrottle::allowed(const QString &email, qint64 nowMs) const
{
    const auto it = m_failures.constFind(email.toLower());
    return it == m_failures.cend() || nowMs - it->lastMs >= delayMs(it->count);
}

void SignInThrottle::failed(const QString &email, qint64 nowMs)
{
    if (m_failures.size() >= MaxTracked)
        forgetOld(nowMs);
    // Taken only after forgetOld(), whose removals could invalidate the reference.
    Failures &f = m_failures[email.toLower()];
    ++f.count;
    f.lastMs = nowMs;
}

void SignInThrottle::succeeded(const QString &email)
{
    m_failures.remove(email.toLower());
}

void SignInThrottle::forgetOld(qint64 nowMs)
{
    // Whoever has waited out the longest delay may start afresh anyway.
    m_failures.removeIf([nowMs](const auto &entry) {
        return nowMs - entry.value().lastMs >= MaxDelaySeconds * 1000;
    });
    // Still full: the attacker is rotating addresses; forget the oldest half rather than grow.
    if (m_failures.size() >= MaxTracked) {
        QList<qint64> times;
        times.reserve(m_failures.size());
        for (const Failures &f : std::as_const(m_failures))
            times.append(f.lastMs);
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const qint64 median = times.at(times.size() / 2);
        m_failures.removeIf([median](const auto &entry) { return entry.value().lastMs <= median; });
    }
}
