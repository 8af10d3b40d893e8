#pragma once

#include "childentry.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The value of one listened location as its listeners last saw it. A location holds either a
// leaf value (a number, string or bool), children, or nothing (null).
//
// The children are kept in key order, each as its JSON text (ChildEntry): a location's first
// put is split into its children without being parsed, and snapshots handed out share the
// text. Looking up a child or the key before it costs O(log n); setting or removing one moves
// the entries after it (a memmove of a few megabytes at 100,000 children).
//
// Values given to the cache must already be in stored form (JsonTree::normalized).
//
// Thread: a value; use it from one thread at a time.
class ChildCache final {
public:
    // Whether the cache holds the location's whole value, as opposed to nothing known yet.
    bool isComplete() const { return m_complete; }

    bool hasChildren() const { return !m_children.empty(); }
    qsizetype childCount() const { return qsizetype(m_children.size()); }
    const ChildEntries &children() const { return m_children; }
    // The value when there are no children: a leaf, or null when the location is empty.
    const QJsonValue &leaf() const { return m_leaf; }

    // Null when there is no such child.
    QJsonValue child(const QString &key) const;
    // Empty when there is no such child.
    QByteArray childJson(const QString &key) const;

    // The last existing key ordered before key (which need not exist itself), or none.
    std::optional<QString> previousKey(const QString &key) const;

    // The whole value as one JSON value; this parses every child.
    QJsonValue value() const;

    // Calls visit(key, json) for each child in key order, until it returns false.
    template <typename Visit> void forEachChild(Visit visit) const;

    // Replaces the whole value; the cache is complete from then on.
    void replace(const QJsonValue &value);
    // Replaces the whole value with these children (in key order, each key once).
    void replaceChildren(ChildEntries children);

    // Sets one child (null removes it). Setting a child of a leaf drops the leaf, as writing
    // below a leaf in the database does.
    void setChild(const QString &key, const QJsonValue &value);

    // Forgets everything, back to not complete.
    void clear();

    // How many children the cache has looked at or copied since it was made or cleared: what its
    // work grows with, read by tests that hold it to O(log n) per change.
    qint64 childrenVisited() const { return m_visited; }

    // The members of an object as entries in key order.
    static ChildEntries entriesOf(const QJsonObject &object);

private:
    ChildEntries::const_iterator lowerBound(const QString &key) const;

    bool m_complete = false;
    QJsonValue m_leaf; // null whenever m_children is not empty
    ChildEntries m_children;
    mutable qint64 m_visited = 0;
};

template <typename Visit> void ChildCache::forEachChild(Visit visit) const
{
    for (const ChildEntry &entry : m_children) {
        ++m_visited;
        if (!visit(entry.key, entry.json))
            return;
    }
}
