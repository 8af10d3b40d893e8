#pragma once

#include <functional>

// Runs the event loop until a condition holds, checking it after every batch of events.
// (QTest::qWaitFor sleeps 10 ms between its checks, which would swamp what is measured.)
class EventWait final {
public:
    // False when the time ran out first.
    static bool until(const std::function<bool()> &done, int timeoutMs = 60000);
};
