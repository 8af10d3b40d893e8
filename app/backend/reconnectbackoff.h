#pragma once

#include <QRandomGenerator>

// How long a stream waits before it tries to reconnect: 1 s at first, then each delay 1.3 to 2
// times the one before (at random, so that clients dropped together do not return together),
// capped at 30 s. Its owner resets it once a connection has stayed up for StableAfterMs, so a
// connection that keeps failing soon after it opens does not reset the delays.
//
// Thread: a value; use it from one thread at a time.
class ReconnectBackoff final {
public:
    static constexpr int InitialDelayMs = 1000;
    static constexpr int MaxDelayMs = 30000;
    static constexpr int StableAfterMs = 30000;

    // The delay before the next attempt; each call counts one more failure.
    int nextDelayMs();
    // The attempts succeeded: the next delay is the initial one again.
    void reset() { m_delayMs = 0; }

    // Makes the random factors repeatable, for tests.
    void seed(quint32 seed) { m_random.seed(seed); }

private:
    QRandomGenerator m_random{QRandomGenerator::securelySeeded()};
    int m_delayMs = 0;
};
