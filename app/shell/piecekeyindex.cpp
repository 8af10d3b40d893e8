/*
 * Finds slots by linear probing: a walk starts at hash & m_mask, steps one slot at a time and
 * wraps round. A walk for an absent pair ends only at a never-used slot, so insert() grows or
 * rebuilds the table before used and removed slots pass half of it. place() leaves m_used alone;
 * insert() counts the key.
 */
#include "piecekeyindex.h"

const char PieceKeyIndex::s_removed = 0;

void PieceKeyIndex::clear()
{
    m_slots.clear();
    m_slots.shrink_to_fit();
    m_mask = 0;
    m_used = 0;
    m_removed = 0;
}

void PieceKeyIndex::reserve(qsizetype keys)
{
    size_t slots = 16;
    while (slots < size_t(keys) * 2)
        slots *= 2;
    if (slots > m_slots.size())
        grow(slots);
}

void PieceKeyIndex::grow(size_t slots)
{
    std::vector<Slot> old;
    old.swap(m_slots);
    m_slots.assign(slots, Slot{});
    m_mask = slots - 1;
    m_removed = 0;
    for (const Slot &slot : old) {
        if (slot.piece != nullptr && slot.piece != removed())
            place(slot.hash, slot.piece);
    }
}

void PieceKeyIndex::place(quint32 hash, const void *piece)
{
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        Slot &slot = m_slots[i];
        if (slot.piece == nullptr || slot.piece == removed()) {
            if (slot.piece == removed())
                --m_removed;
            slot = {hash, piece};
            return;
        }
    }
}

void PieceKeyIndex::insert(quint32 hash, const void *piece)
{
    // Removed slots count towards the half. In 16 slots, 8 used ones make the ninth key double the
    // table to 32, while 3 used and 5 removed only rebuild it at 16, which drops the removed
    // marks.
    if (size_t(m_used + m_removed + 1) * 2 > m_slots.size())
        grow(qMax<size_t>(16, size_t(m_used + 1) * 4 > m_slots.size() ? m_slots.size() * 2
                                                                      : m_slots.size()));
    place(hash, piece);
    ++m_used;
}

PieceKeyIndex::Slot *PieceKeyIndex::slotOf(quint32 hash, const void *piece)
{
    if (m_slots.empty())
        return nullptr;
    for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
        Slot &slot = m_slots[i];
        if (slot.piece == nullptr)
            return nullptr;
        if (slot.hash == hash && slot.piece == piece)
            return &slot;
    }
}

void PieceKeyIndex::remove(quint32 hash, const void *piece)
{
    Slot *slot = slotOf(hash, piece);
    Q_ASSERT(slot);
    if (!slot)
        return;
    // A nullptr here would end later walks too early and hide keys placed beyond this slot.
    slot->piece = removed();
    --m_used;
    ++m_removed;
}

void PieceKeyIndex::move(quint32 hash, const void *from, const void *to)
{
    Slot *slot = slotOf(hash, from);
    Q_ASSERT(slot);
    if (slot)
        slot->piece = to;
}
