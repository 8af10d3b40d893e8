/*
 * Grows the stored delay on each call; zero means start over.
 */
#include "reconnectbackoff.h"

#include <algorithm>

int ReconnectBackoff::nextDelayMs()
{
    if (m_delayMs == 0) {
        m_delayMs = InitialDelayMs;
    } else {
        const double factor = 1.3 + 0.7 * m_random.generateDouble();
        // From 20000, a factor of 1.6 gives 32000, cut to 30000.
        m_delayMs = int(std::min<double>(MaxDelayMs, m_delayMs * factor));
    }
    return m_delayMs;
}
