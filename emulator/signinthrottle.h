#pragma once

#include <QHash>
#include <QString>

// Slows down password guessing, per e-mail address (whether or not it has an account, so the
// answers tell nothing about which addresses do): the first FreeFailures wrong passwords in a
// row cost nothing; after that each attempt must wait twice as long as the one before since
// the last failure, up to MaxDelaySeconds. A correct password starts afresh.
// Single-threaded: all on the server's thread. Times are milliseconds of a monotonic clock.
class SignInThrottle final {
public:
    static constexpr int FreeFailures = 5;
    static constexpr qint64 MaxDelaySeconds = 15 * 60;
    static constexpr qsizetype MaxTracked = 100000; // addresses remembered at once

    bool allowed(const QString &email, qint64 nowMs) const;
    void failed(const QString &email, qint64 nowMs);
    void succeeded(const QString &email);

private:
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;
    };
    static qint64 delayMs(int count);
    void forgetOld(qint64 nowMs);

    QHash<QString, Failures> m_failures; // by lower-case e-mail
};
