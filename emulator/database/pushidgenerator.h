#pragma once

#include <QString>
#include <array>

// Generates the 20-character keys of POST: 8 characters of millisecond timestamp and 12 random
// ones, in an alphabet whose ASCII order matches its digit order, so keys sort by creation
// time. Two keys in the same millisecond increment the random part, so keys strictly increase.
class PushIdGenerator final {
public:
    QString next(qint64 nowMs);

private:
    qint64 m_lastTime = -1;
    std::array<int, 12> m_random{};
};
