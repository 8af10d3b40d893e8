#pragma once

#include <QHash>
#include <QString>

// Slows down password guessing per e-mail address (whether or not it has an account, so the
// answers tell nothing about which addresses do), counted twice:
// - per address and source (the client's network address): the first FreeFailures wrong
//   passwords in a row cost nothing; after that each attempt must wait twice as long as the one
//   before since the last failure, up to MaxDelaySeconds. So someone else's guesses from
//   elsewhere do not lock the owner out;
// - per address across all sources, the same from FreeFailuresAcrossSources on, against guesses
//   spread over many sources.
// A correct password starts its address and source afresh. Single-threaded: all on the
// server's thread. Times are milliseconds of a monotonic clock.
class SignInThrottle final {
public:
    static constexpr int FreeFailures = 5;
    static constexpr int FreeFailuresAcrossSources = 50;
    static constexpr qint64 MaxDelaySeconds = 15 * 60;
    static constexpr qsizetype MaxTracked = 100000; // counts remembered at once, of each kind

    bool allowed(const QString &email, const QString &source, qint64 nowMs) const;
    void failed(const QString &email, const QString &source, qint64 nowMs);
    void succeeded(const QString &email, const QString &source);

private:
    struct Failures {
        int count = 0;
        qint64 lastMs = 0;
    };
    using Counts = QHash<QString, Failures>;
    static qint64 delayMs(int count, int free);
    static bool allowedBy(const Counts &counts, const QString &key, int free, qint64 nowMs);
    static void count(Counts &counts, const QString &key, qint64 nowMs);
    static void forgetOld(Counts &counts, qint64 nowMs);
    static QString pairKey(const QString &email, const QString &source);

    Counts m_bySource; // by lower-case e-mail and source
    Counts m_byEmail;  // by lower-case e-mail
};
