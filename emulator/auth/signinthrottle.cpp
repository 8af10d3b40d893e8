#include "signinthrottle.h"

#include <QList>
#include <algorithm>

qint64 SignInThrottle::delayMs(int count, int free)
{
    if (count < free)
        return 0;
    const int doublings = qMin(count - free, 20);
    return qMin<qint64>(1000LL << doublings, MaxDelaySeconds * 1000);
}

QString SignInThrottle::pairKey(const QString &email, const QString &source)
{
    // A NUL is in neither an e-mail address nor a network address.
    return email.toLower() + QChar(0) + source;
}

bool SignInThrottle::allowedBy(const Counts &counts, const QString &key, int free, qint64 nowMs)
{
    const auto it = counts.constFind(key);
    return it == counts.cend() || nowMs - it->lastMs >= delayMs(it->count, free);
}

bool SignInThrottle::allowed(const QString &email, const QString &source, qint64 nowMs) const
{
    return allowedBy(m_bySource, pairKey(email, source), FreeFailures, nowMs) &&
           allowedBy(m_byEmail, email.toLower(), FreeFailuresAcrossSources, nowMs);
}

void SignInThrottle::count(Counts &counts, const QString &key, qint64 nowMs)
{
    if (counts.size() >= MaxTracked)
        forgetOld(counts, nowMs);
    Failures &f = counts[key];
    if (nowMs - f.lastMs >= MaxDelaySeconds * 1000)
        f.count = 0; // quiet for longer than the longest delay: afresh
    ++f.count;
    f.lastMs = nowMs;
}

void SignInThrottle::failed(const QString &email, const QString &source, qint64 nowMs)
{
    count(m_bySource, pairKey(email, source), nowMs);
    count(m_byEmail, email.toLower(), nowMs);
}

void SignInThrottle::succeeded(const QString &email, const QString &source)
{
    // The count across sources stays: a right password from one place says nothing of the
    // guesses from others.
    m_bySource.remove(pairKey(email, source));
}

void SignInThrottle::forgetOld(Counts &counts, qint64 nowMs)
{
    // Whoever has waited out the longest delay may start afresh anyway.
    counts.removeIf([nowMs](const auto &entry) {
        return nowMs - entry.value().lastMs >= MaxDelaySeconds * 1000;
    });
    // Still full: the attacker is rotating addresses; forget the oldest half rather than grow.
    if (counts.size() >= MaxTracked) {
        QList<qint64> times;
        times.reserve(counts.size());
        for (const Failures &f : std::as_const(counts))
            times.append(f.lastMs);
        std::nth_element(times.begin(), times.begin() + times.size() / 2, times.end());
        const qint64 median = times.at(times.size() / 2);
        counts.removeIf([median](const auto &entry) { return entry.value().lastMs <= median; });
    }
}
