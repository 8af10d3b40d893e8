/*
 * Keeps a location's children as a sorted list of JSON texts, or a single leaf value when there
 * are none. Lookups, neighbour queries and single changes all find their place through one binary
 * search, so the list must stay in KeyOrder. Text is parsed when a value is asked for, and values
 * are written back to text when stored.
 */
#include "childcache.h"

#include "jsonscan.h"
#include "jsonwriter.h"
#include "keyorder.h"

#include <algorithm>

ChildEntries::const_iterator ChildCache::lowerBound(const QString &key) const
{
    // Finds the first entry not ordered before key, which is the end when every key is smaller.
    // Callers must still check for a match.
    return std::lower_bound(m_children.begin(), m_children.end(), key,
                            [this](const ChildEntry &entry, const QString &k) {
                                ++m_visited;
                                return KeyOrder::less(entry.key, k);
                            });
}

QByteArray ChildCache::childJson(const QString &key) const
{
    const auto it = lowerBound(key);
    if (it == m_children.end() || it->key != key)
        return {};
    return it->json;
}

QJsonValue ChildCache::child(const QString &key) const
{
    const QByteArray json = childJson(key);
    return json.isEmpty() ? QJsonValue() : JsonScan::parse(json);
}

std::optional<QString> ChildCache::previousKey(const QString &key) const
{
    const auto it = lowerBound(key);
    // Nothing is ordered before key, which also covers an empty list. With children "a" and "c",
    // asking for "b" lands on "c" and returns "a".
    if (it == m_children.begin())
        return std::nullopt;
    return std::prev(it)->key;
}

QJsonValue ChildCache::value() const
{
    if (m_children.empty())
        return m_leaf;
    QJsonObject object;
    m_visited += m_children.size();
    for (const ChildEntry &entry : m_children)
        object.insert(entry.key, JsonScan::parse(entry.json));
    return object;
}

ChildEntries ChildCache::entriesOf(const QJsonObject &object)
{
    ChildEntries entries;
    entries.reserve(object.size());
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        entries.push_back({it.key(), JsonWriter::write(it.value())});
    // The object's own order is by UTF-16 code units; keys that read as integers go first.
    std::stable_sort(entries.begin(), entries.end(), [](const ChildEntry &a, const ChildEntry &b) {
        return KeyOrder::less(a.key, b.key);
    });
    return entries;
}

void ChildCache::replace(const QJsonValue &value)
{
    if (value.isObject()) {
        replaceChildren(entriesOf(value.toObject()));
        return;
    }
    // This empties the list, marks the cache complete and resets the leaf, so the new leaf has to
    // be assigned after it.
    replaceChildren({});
    m_leaf = value.isUndefined() ? QJsonValue() : value;
}

// The order of children is taken as given: an unsorted list would make later binary searches miss
// keys.
void ChildCache::replaceChildren(ChildEntries children)
{
    m_complete = true;
    m_leaf = QJsonValue();
    m_children = std::move(children);
}

// Leaves m_complete alone, so setting a child does not make an unknown location count as known.
void ChildCache::setChild(const QString &key, const QJsonValue &value)
{
    // An index, not an iterator: the list may be shared and is copied on the first change.
    const qsizetype at = lowerBound(key) - m_children.cbegin();
    if (!m_children.isDetached())
        m_visited += m_children.size();
    const bool exists = at < m_children.size() && m_children.at(at).key == key;
    // Removing a child that does not exist changes neither the list nor a leaf. Removing the last
    // one leaves the location null.
    if (value.isNull() || value.isUndefined()) {
        if (exists)
            m_children.removeAt(at);
        return;
    }
    m_leaf = QJsonValue();
    QByteArray json = JsonWriter::write(value);
    if (exists)
        m_children[at].json = std::move(json);
    else
        m_children.insert(at, ChildEntry{key, std::move(json)});
}

void ChildCache::clear()
{
    *this = ChildCache();
}
