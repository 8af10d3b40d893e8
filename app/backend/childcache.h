#pragma once

#include "keyorder.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// The value of one listened location as its listeners last saw it. A location holds either a
// leaf value (a number, string or bool), children, or nothing (null).
//
// The children are kept as one QJsonObject: it is the whole value at no cost, it shares each
// child with the snapshots handed out, and a location's first put becomes the cache without
// copying a hundred thousand children into another structure. The object orders its members
// by UTF-16 code units, which is the database's key order except for keys that read as
// integers (KeyOrder); those are rare and are also listed apart, in key order, so that
// iteration and previous keys follow the database's order.
//
// Looking up one child costs O(log n). Setting or removing one moves the members after it
// (tens of microseconds at 100,000 children), and first copies the object if a listener still
// holds the whole value.
//
// Values given to the cache must already be normalized (JsonTree::normalized).
//
// Thread: a value; use it from one thread at a time.
class ChildCache final {
public:
    // Whether the cache holds the location's whole value, as opposed to nothing known yet.
    bool isComplete() const { return m_complete; }

    bool hasChildren() const { return !m_children.isEmpty(); }
    qsizetype childCount() const { return m_children.size(); }
    // The value when there are no children: a leaf, or null when the location is empty.
    const QJsonValue &leaf() const { return m_leaf; }

    // Null when there is no such child.
    QJsonValue child(const QString &key) const;

    // The last existing key ordered before key (which need not exist itself), or none.
    std::optional<QString> previousKey(const QString &key) const;

    // The whole value as one JSON value.
    QJsonValue value() const;

    // Calls visit(key, value) for each child in key order, until it returns false.
    template <typename Visit> void forEachChild(Visit visit) const;

    // Replaces the whole value; the cache is complete from then on.
    void replace(const QJsonValue &value);

    // Sets one child (null removes it). Setting a child of a leaf drops the leaf, as writing
    // below a leaf in the database does.
    void setChild(const QString &key, const QJsonValue &value);

    // Forgets everything, back to not complete.
    void clear();

private:
    // The index of the first member not ordered before key in the object's own order.
    qsizetype lowerBound(const QString &key) const;

    bool m_complete = false;
    QJsonValue m_leaf; // null whenever m_children is not empty
    QJsonObject m_children;
    QStringList m_integerKeys; // the keys of m_children that read as integers, in key order
};

template <typename Visit> void ChildCache::forEachChild(Visit visit) const
{
    for (const QString &key : m_integerKeys) {
        if (!visit(key, m_children.value(key)))
            return;
    }
    const bool skipIntegers = !m_integerKeys.isEmpty();
    for (auto it = m_children.constBegin(); it != m_children.constEnd(); ++it) {
        const QString key = it.key();
        if (skipIntegers && KeyOrder::integerValue(key))
            continue;
        if (!visit(key, it.value()))
            return;
    }
}
