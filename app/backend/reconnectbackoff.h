#pragma once

#include <QRandomGenerator>

// How long a stream waits before it tries to reconnect: 1 s at first, then each delay 1.3 to 2
// times the one before (at random, so that clients dropped together do not return together),
// capped at 30 s. A connection that stayed up for the stable time counts as a success and the
// delays start over.
//
// Thread: a value; use it from one thread at a time.
class ReconnectBackoff final {
public:
    static constexpr int InitialDelayMs = 1000;
    static constexpr int MaxDelayMs = 30000;
    static constexpr int StableAfterMs = 30000;

    // The delay before the next attempt; every call counts as one more failure.
    int nextDelayMs();
    // The attempts succeeded: the next delay is the initial one again.
    void reset() { m_delayMs = 0; }
    int failures() const { return m_failures; }

    // Makes the random factors repeatable, for tests.
    void seed(quint32 seed) { m_random.seed(seed); }

private:
    QRandomGenerator m_random{QRandomGenerator::securelySeeded()};
    int m_delayMs = 0;
    int m_failures = 0;
};
