/*
 * Answers what lies at a path in two states: the stored tree, and that tree with the pending
 * writes applied. A lookup with after set first looks for a write at or above the path, then lays
 * any writes below it over the stored value, and otherwise falls through to the stored state.
 * Stored lookups go through the reader, are cached by path and leave the path in the consulted
 * list.
 */
#include "rulessnapshots.h"

#include "jsontree.h"

namespace {

RulesSnapshots::Probe probeOf(const QJsonValue &value)
{
    RulesSnapshots::Probe p;
    p.exists = !value.isNull() && !value.isUndefined();
    // Arrays count as leaves too: only an object has children to descend into.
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
    for (qsizetype i = 0; i < m_writes.size(); ++i) {
        const QStringList &p = m_writes.at(i).path;
        m_writeAt.insert(p, i);
        // Strict ancestors only: a write at a/b/c adds the root, a and a/b, but not a/b/c itself.
        for (qsizetype n = 0; n < p.size(); ++n)
            m_writeAncestors.insert(p.first(n));
    }
}

RulesSnapshots::Reader RulesSnapshots::memoryReader(const QJsonValue &tree)
{
    Reader r;
    // Both lambdas hold their own copy of tree, so the reader may outlive the argument.
    r.probe = [tree](const QStringList &path) { return probeOf(JsonTree::valueAt(tree, path)); };
    r.read = [tree](const QStringList &path) {
        const QJsonValue v = JsonTree::valueAt(tree, path);
        return v.isUndefined() ? QJsonValue() : v;
    };
    return r;
}

void RulesSnapshots::note(const QStringList &path)
{
    if (!m_consultedSet.contains(path)) {
        m_consultedSet.insert(path);
        m_consulted.append(path);
    }
}

const RulesSnapshots::Write *RulesSnapshots::covering(const QStringList &path) const
{
    if (m_writes.isEmpty())
        return nullptr;
    // Looks up each prefix from the root down, so the cost grows with the depth of the path, not
    // with the number of writes.
    for (qsizetype n = 0; n <= path.size(); ++n) {
        const auto it = m_writeAt.constFind(path.first(n));
        if (it != m_writeAt.cend())
            return &m_writes.at(*it);
    }
    return nullptr;
}

bool RulesSnapshots::writesBelow(const QStringList &path) const
{
    return m_writeAncestors.contains(path);
}

QJsonValue RulesSnapshots::overlaid(const QStringList &path)
{
    // Only reached for a location that some writes lie strictly under.
    QJsonValue v = value(false, path);
    for (const Write &w : m_writes) {
        // For path a, a write at a/b/c is set at b/c inside v.
        if (w.path.size() > path.size() && w.path.first(path.size()) == path)
            v = JsonTree::setAt(v, w.path.mid(path.size()), w.value);
    }
    return v.isUndefined() ? QJsonValue() : v;
}

RulesSnapshots::Probe RulesSnapshots::probe(bool after, const QStringList &path)
{
    if (after) {
        if (const Write *w = covering(path))
            return probeOf(JsonTree::valueAt(w->value, path.mid(w->path.size())));
        if (writesBelow(path))
            return probeOf(overlaid(path));
    }
    // Noted before the cache is consulted, so a cached answer counts as consulted too.
    note(path);
    auto it = m_probes.constFind(path);
    if (it == m_probes.cend())
        it = m_probes.insert(path, m_reader.probe(path));
    return *it;
}

QJsonValue RulesSnapshots::value(bool after, const QStringList &path)
{
    if (after) {
        if (const Write *w = covering(path)) {
            const QJsonValue v = JsonTree::valueAt(w->value, path.mid(w->path.size()));
            return v.isUndefined() ? QJsonValue() : v;
        }
        if (writesBelow(path))
            return overlaid(path);
    }
    note(path);
    // The probe already carries a scalar, so the reader's full read is needed only for objects.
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
