#pragma once

#include <QByteArray>
#include <QHash>
#include <QtGlobal>

// The memory the emulator lets its clients make it hold, for the whole process: request
// buffers, replies and stream frames waiting for slow readers, and cached values draw from it.
// What may be refused asks with tryTake(); what is already in memory and must be counted takes
// with take(), which may go over the limit, and over() then tells the owners to shed load.
// Single-threaded: all on the server's thread.
class MemoryBudget final {
public:
    static constexpr qint64 DefaultLimit = 512LL * 1024 * 1024;

    explicit MemoryBudget(qint64 limitBytes = DefaultLimit);

    qint64 limit() const { return m_limit; }
    qint64 used() const { return m_used; }
    qint64 peak() const { return m_peak; }
    bool over() const { return m_used > m_limit; }

    bool tryTake(qint64 bytes); // false, taking nothing, when it would go over the limit
    void take(qint64 bytes);
    void give(qint64 bytes);

    // What one request in arrival, and all those of one owner (an account, or a client's
    // address) together, may hold: a few connections of one owner cannot take the whole budget.
    static constexpr int ConnectionShareDivisor = 8;
    static constexpr int OwnerShareDivisor = 4;
    qint64 connectionShare() const { return m_limit / ConnectionShareDivisor; }
    qint64 ownerShare() const { return m_limit / OwnerShareDivisor; }
    qint64 usedBy(const QByteArray &owner) const { return m_byOwner.value(owner); }

    // A share of the budget that follows the size of one buffer and is given back on
    // destruction. Movable, not copyable. A lease without a budget counts nothing.
    class Lease final {
    public:
        Lease() = default;
        explicit Lease(MemoryBudget *budget)
            : m_budget(budget)
        {
        }
        ~Lease() { set(0); }
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&other) noexcept;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;

        qint64 size() const { return m_size; }
        bool trySet(qint64 bytes); // refused growth leaves the lease as it was
        void set(qint64 bytes);    // always, going over the limit if it must

        // From now on the lease counts to owner's share as well, and trySet() keeps within
        // that and the share of one connection. An empty owner: the budget's limit alone.
        void setOwner(const QByteArray &owner);
        const QByteArray &owner() const { return m_owner; }

    private:
        void count(qint64 delta);

        MemoryBudget *m_budget = nullptr;
        qint64 m_size = 0;
        QByteArray m_owner;
    };

private:
    qint64 m_limit;
    qint64 m_used = 0;
    qint64 m_peak = 0;
    QHash<QByteArray, qint64> m_byOwner;
};
