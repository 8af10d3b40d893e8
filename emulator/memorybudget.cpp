/*
 * Counts bytes in use against a limit; a lease holds a share of the count and resizes it by
 * charging or returning just the difference.
 */
#include "memorybudget.h"

#include <utility>

MemoryBudget::MemoryBudget(qint64 limitBytes)
    : m_limit(limitBytes)
{
}

bool MemoryBudget::tryTake(qint64 bytes)
{
    // Zero or negative amounts pass even when usage already exceeds the limit.
    if (bytes > 0 && m_used + bytes > m_limit)
        return false;
    take(bytes);
    return true;
}

// Checks no limit, so usage can rise above it.
void MemoryBudget::take(qint64 bytes)
{
    m_used += bytes;
    m_peak = qMax(m_peak, m_used);
}

void MemoryBudget::give(qint64 bytes)
{
    m_used -= bytes;
}

MemoryBudget::Lease::Lease(Lease &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_size(std::exchange(other.m_size, 0))
{
}

MemoryBudget::Lease &MemoryBudget::Lease::operator=(Lease &&other) noexcept
{
    // The old share goes back to its own budget before the other lease's budget and size are
    // adopted.
    if (this != &other) {
        set(0);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

bool MemoryBudget::Lease::trySet(qint64 bytes)
{
    // Without a budget, the size is merely recorded.
    if (!m_budget) {
        m_size = bytes;
        return true;
    }
    if (bytes > m_size && !m_budget->tryTake(bytes - m_size))
        return false;
    if (bytes < m_size)
        m_budget->give(m_size - bytes);
    m_size = bytes;
    return true;
}

void MemoryBudget::Lease::set(qint64 bytes)
{
    if (m_budget) {
        if (bytes > m_size)
            m_budget->take(bytes - m_size);
        else
            m_budget->give(m_size - bytes);
    }
    m_size = bytes;
}
