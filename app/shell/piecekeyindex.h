#pragma once

#include <QtGlobal>

#include <vector>

// Which pieces of a long list may hold a key, by the key's hash: an open-addressed table of
// (hash, piece) slots, 16 bytes each, one per key. Made for a million keys at once in a fraction
// of what a hash of strings costs, and kept up as keys come, go and move between pieces.
//
// Two keys may share a hash: then each has a slot of its own, and find() asks the caller which
// of the pieces named really holds the key. The pieces are the caller's and opaque here.
//
// Thread: any, one at a time; it is a container.
class PieceKeyIndex final {
public:
    void clear();
    // Room for this many keys without growing.
    void reserve(qsizetype keys);

    void insert(quint32 hash, const void *piece);
    // Forgets one slot of this hash and piece; there must be one.
    void remove(quint32 hash, const void *piece);
    // One slot of this hash moves from one piece to another.
    void move(quint32 hash, const void *from, const void *to);

    // The first piece named for hash that holds(piece) confirms, or nullptr.
    template <typename Holds> const void *find(quint32 hash, Holds &&holds) const
    {
        if (m_slots.empty())
            return nullptr;
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            const Slot &slot = m_slots[i];
            if (slot.piece == nullptr)
                return nullptr;
            if (slot.hash == hash && slot.piece != removed() && holds(slot.piece))
                return slot.piece;
        }
    }

    qsizetype size() const { return m_used; }

private:
    struct Slot {
        quint32 hash = 0;
        const void *piece = nullptr; // nullptr: never used; removed(): used before
    };

    static const void *removed() { return &s_removed; }
    Slot *slotOf(quint32 hash, const void *piece);
    void grow(size_t slots);
    void place(quint32 hash, const void *piece);

    static const char s_removed;
    std::vector<Slot> m_slots; // a power of two long, at most half in use or removed
    size_t m_mask = 0;
    qsizetype m_used = 0;
    qsizetype m_removed = 0;
};
