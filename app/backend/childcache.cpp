#include "childcache.h"

#include <QJsonObject>

#include <algorithm>
#include <vector>

QJsonValue ChildCache::child(const QString &key) const
{
    const auto it = m_children.find(key);
    return it == m_children.end() ? QJsonValue() : it->second;
}

std::optional<QString> ChildCache::previousKey(const QString &key) const
{
    auto it = m_children.lower_bound(key);
    if (it == m_children.begin())
        return std::nullopt;
    return std::prev(it)->first;
}

QJsonValue ChildCache::value() const
{
    if (m_children.empty())
        return m_leaf;
    // QJsonObject keeps its members sorted by plain text order and inserts by shifting the
    // members after the new one. Handed over in that order, each member is appended; in key
    // order, integer keys would land in the middle and shift the rest.
    std::vector<const Children::value_type *> entries;
    entries.reserve(m_children.size());
    for (const auto &entry : m_children)
        entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const auto *a, const auto *b) { return a->first < b->first; });
    QJsonObject object;
    for (const auto *entry : entries)
        object.insert(entry->first, entry->second);
    return object;
}

void ChildCache::replace(const QJsonValue &value)
{
    m_complete = true;
    m_children.clear();
    m_leaf = QJsonValue();
    if (!value.isObject()) {
        m_leaf = value.isUndefined() ? QJsonValue() : value;
        return;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it)
        m_children.emplace_hint(m_children.end(), it.key(), it.value());
}

void ChildCache::setChild(const QString &key, const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined()) {
        m_children.erase(key);
        return;
    }
    m_leaf = QJsonValue();
    m_children.insert_or_assign(key, value);
}

void ChildCache::clear()
{
    *this = ChildCache();
}
