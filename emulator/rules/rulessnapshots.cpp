/*
 * Answers what a location holds before and after a set of writes. A question about the state after
 * goes first to a write at or above the location, then to writes below it, and falls through to
 * the current tree when neither exists. Answers about the current tree come from the reader once
 * and are then kept in hashes, so a repeated question costs no second read.
 */
#include "rulessnapshots.h"

#include "jsontree.h"
#include "keyrules.h"

#include <algorithm>

namespace {

// Null and undefined both count as nothing stored. Only a leaf carries its value along; for an
// object the caller has to ask value().
RulesSnapshots::Probe probeOf(const QJsonValue &value)
{
    RulesSnapshots::Probe p;
    p.exists = !value.isNull() && !value.isUndefined();
    p.leaf = p.exists && !value.isObject();
    if (p.leaf)
        p.scalar = value;
    return p;
}

} // namespace

RulesSnapshots::RulesSnapshots(Reader reader, const QList<Write> &writes)
    : m_reader(std::move(reader))
    , m_writes(writes)
{
    // With few writes both hashes stay empty, so covering() and writesBelow() must test the same
    // limit before they trust them.
    if (m_writes.size() <= LinearSearchLimit)
        return;
    for (qsizetype i = 0; i < m_writes.size(); ++i) {
        const Write &w = m_writes.at(i);
        m_writeAt.insert(w.path, i);
        // Stops before the full length, so a write to a/b marks the root and a, but not a/b
        // itself.
        for (qsizetype n = 0; n < w.path.size(); ++n) {
            bool &filled = m_writeAncestors[w.path.first(n)];
            filled = filled || !w.value.isNull();
        }
    }
}

RulesSnapshots::Reader RulesSnapshots::memoryReader(const QJsonValue &tree)
{
    Reader r;
    // The lambdas hold their own copy of the tree, so the reader may outlive the caller's value.
    r.probe = [tree](const QStringList &path) { return probeOf(JsonTree::valueAt(tree, path)); };
    r.read = [tree](const QStringList &path) {
        const QJsonValue v = JsonTree::valueAt(tree, path);
        return v.isUndefined() ? QJsonValue() : v;
    };
    return r;
}

void RulesSnapshots::note(const QStringList &path)
{
    // Only a read's decision is taken again when what it rested on changes; a write's is
    // taken once, so nothing is noted for it.
    if (!m_writes.isEmpty())
        return;
    if (!m_consultedSet.contains(path)) {
        m_consultedSet.insert(path);
        m_consulted.append(path);
    }
}

const RulesSnapshots::Write *RulesSnapshots::covering(const QStringList &path) const
{
    if (m_writes.size() <= LinearSearchLimit) {
        // The shallowest write at or above path, as the hashed search finds it.
        const Write *found = nullptr;
        for (const Write &w : m_writes) {
            if ((!found || w.path.size() < found->path.size()) && KeyRules::isPrefix(w.path, path))
                found = &w;
        }
        return found;
    }
    // Starts at the root and includes path itself, so the shallowest write wins and an exact hit
    // counts.
    for (qsizetype n = 0; n <= path.size(); ++n) {
        const auto it = m_writeAt.constFind(path.first(n));
        if (it != m_writeAt.cend())
            return &m_writes.at(*it);
    }
    return nullptr;
}

bool RulesSnapshots::writesBelow(const QStringList &path, bool *filled) const
{
    if (m_writes.size() <= LinearSearchLimit) {
        bool below = false;
        bool any = false;
        for (const Write &w : m_writes) {
            if (w.path.size() > path.size() && KeyRules::isPrefix(path, w.path)) {
                below = true;
                any = any || !w.value.isNull();
            }
        }
        if (filled)
            *filled = any;
        return below;
    }
    // When nothing lies below, filled is left untouched here; callers set it to false first.
    const auto it = m_writeAncestors.constFind(path);
    if (it == m_writeAncestors.cend())
        return false;
    if (filled)
        *filled = *it;
    return true;
}

QJsonValue RulesSnapshots::overlaid(const QStringList &path)
{
    // Only reached for a location that some writes lie strictly under.
    QJsonValue v = value(false, path);
    for (const Write &w : m_writes) {
        // The write's path is made relative first: under a, a write to a/b/c is set at b/c.
        if (w.path.size() > path.size() && w.path.first(path.size()) == path)
            v = JsonTree::setAt(v, w.path.mid(path.size()), w.value);
    }
    return v.isUndefined() ? QJsonValue() : v;
}

RulesSnapshots::Probe RulesSnapshots::probe(bool after, const QStringList &path)
{
    if (after) {
        if (const Write *w = covering(path))
            return probeOf(JsonTree::valueAt(w->value, path, w->path.size()));
        bool filled = false;
        if (writesBelow(path, &filled)) {
            if (filled) {
                // A value written below makes this an object, whatever was here before.
                Probe p;
                p.exists = true;
                return p;
            }
            // Only deletions lie below, so whether the location still exists depends on what they
            // leave over, and the result has to be built.
            return probeOf(overlaid(path));
        }
    }
    note(path);
    auto it = m_probes.constFind(path);
    if (it == m_probes.cend())
        it = m_probes.insert(path, m_reader.probe(path));
    return *it;
}

QJsonValue RulesSnapshots::value(bool after, const QStringList &path)
{
    if (after) {
        if (const Write *w = covering(path))
            return JsonTree::valueAt(w->value, path, w->path.size());
        if (writesBelow(path))
            return overlaid(path);
    }
    note(path);
    // Probing first spares the full read for a missing location or a scalar.
    const Probe p = probe(false, path);
    if (!p.exists)
        return QJsonValue();
    if (p.leaf)
        return p.scalar;
    auto it = m_values.constFind(path);
    if (it == m_values.cend())
        it = m_values.insert(path, m_reader.read(path));
    return *it;
}
