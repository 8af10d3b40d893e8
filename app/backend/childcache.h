#pragma once

#include "keyorder.h"

#include <QJsonValue>
#include <QString>

#include <map>
#include <optional>

// The value of one listened location as its listeners last saw it. A location holds either a
// leaf value (a number, string or bool), children, or nothing (null). Children are kept in the
// database's default key order so that one child's change and its neighbours cost O(log n),
// even with a hundred thousand children.
//
// Values given to the cache must already be normalized (JsonTree::normalized).
class ChildCache final {
public:
    using Children = std::map<QString, QJsonValue, KeyOrder::Less>;

    // Whether the cache holds the location's whole value, as opposed to nothing known yet.
    bool isComplete() const { return m_complete; }

    bool hasChildren() const { return !m_children.empty(); }
    const Children &children() const { return m_children; }
    // The value when there are no children: a leaf, or null when the location is empty.
    const QJsonValue &leaf() const { return m_leaf; }

    // Null when there is no such child.
    QJsonValue child(const QString &key) const;

    // The last existing key ordered before key (which need not exist itself), or none.
    std::optional<QString> previousKey(const QString &key) const;

    // The whole value as one JSON value. Costs O(n) for n children, so only build it when a
    // listener wants it.
    QJsonValue value() const;

    // Replaces the whole value; the cache is complete from then on.
    void replace(const QJsonValue &value);

    // Sets one child (null removes it). Setting a child of a leaf drops the leaf, as writing
    // below a leaf in the database does.
    void setChild(const QString &key, const QJsonValue &value);

    // Forgets everything, back to not complete.
    void clear();

private:
    bool m_complete = false;
    QJsonValue m_leaf; // null whenever m_children is not empty
    Children m_children;
};
