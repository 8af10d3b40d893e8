/*
 * Counts the bytes held, their peak, and a subtotal for each owner. A Lease passes on only the
 * change in its size, so growing from 10 to 15 takes 5 more. trySet() and set() adjust the total
 * and, through count(), the owner's subtotal together.
 */
#include "memorybudget.h"

#include <utility>

MemoryBudget::MemoryBudget(qint64 limitBytes)
    : m_limit(limitBytes)
{
}

bool MemoryBudget::tryTake(qint64 bytes)
{
    if (bytes > 0 && m_used + bytes > m_limit)
        return false;
    take(bytes);
    return true;
}

void MemoryBudget::take(qint64 bytes)
{
    m_used += bytes;
    m_peak = qMax(m_peak, m_used);
}

void MemoryBudget::give(qint64 bytes)
{
    m_used -= bytes;
}

// The source is left without budget or size, so its destructor does not give the same bytes back
// again.
MemoryBudget::Lease::Lease(Lease &&other) noexcept
    : m_budget(std::exchange(other.m_budget, nullptr))
    , m_size(std::exchange(other.m_size, 0))
    , m_owner(std::exchange(other.m_owner, QByteArray()))
{
}

MemoryBudget::Lease &MemoryBudget::Lease::operator=(Lease &&other) noexcept
{
    if (this != &other) {
        set(0);
        m_budget = std::exchange(other.m_budget, nullptr);
        m_size = std::exchange(other.m_size, 0);
        m_owner = std::exchange(other.m_owner, QByteArray());
    }
    return *this;
}

void MemoryBudget::Lease::count(qint64 delta)
{
    if (!m_budget || m_owner.isEmpty() || delta == 0)
        return;
    auto it = m_budget->m_byOwner.find(m_owner);
    if (it == m_budget->m_byOwner.end())
        it = m_budget->m_byOwner.insert(m_owner, 0);
    *it += delta;
    // Owners holding nothing are dropped, so the table does not keep an entry for clients long
    // gone.
    if (*it == 0)
        m_budget->m_byOwner.erase(it);
}

void MemoryBudget::Lease::setOwner(const QByteArray &owner)
{
    if (owner == m_owner)
        return;
    // count() books to m_owner, so the old owner is relieved before the switch and the new one
    // charged after it.
    count(-m_size);
    m_owner = owner;
    count(m_size);
}

bool MemoryBudget::Lease::trySet(qint64 bytes)
{
    if (!m_budget) {
        m_size = bytes;
        return true;
    }
    // With the default limit the shares are 64 and 128 MiB: an owner at 120 MiB whose lease would
    // grow from 10 to 20 would reach 130 and is refused.
    if (bytes > m_size && !m_owner.isEmpty() &&
        (bytes > m_budget->connectionShare() ||
         m_budget->usedBy(m_owner) + bytes - m_size > m_budget->ownerShare()))
        return false;
    if (bytes > m_size && !m_budget->tryTake(bytes - m_size))
        return false;
    if (bytes < m_size)
        m_budget->give(m_size - bytes);
    count(bytes - m_size);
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
    count(bytes - m_size);
    m_size = bytes;
}
