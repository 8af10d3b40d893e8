/*
 * Pure functions over QJsonValue trees: each takes its input by const reference and returns a new
 * value, a number or a message. Writes share one route: mergeAt applies its members one after
 * another with setAt, which normalizes the new value and hands it to the recursive setIn to
 * rebuild the objects along the path. Null stands for absence, so writing null and deleting are
 * the same operation, and an object emptied that way disappears from its parent too.
 */
#include "jsontree.h"

#include "keyrules.h"

#include <QJsonArray>
#include <algorithm>
#include <vector>

// Children are normalized before their container, so one whose members all vanish becomes null
// itself and is dropped by its parent: {"a": [null, {}]} ends as null. Gaps in an array keep the
// later indexes: [5, null, 7] becomes {"0": 5, "2": 7}.
QJsonValue JsonTree::normalized(const QJsonValue &value)
{
    if (value.isArray()) {
        const QJsonArray array = value.toArray();
        // Inserted in the object's own key order ("0", "1", "10", "2", ...), each insertion is
        // an append; in index order it would shift the keys after it, quadratic for long arrays.
        std::vector<std::pair<QString, QJsonValue>> members;
        members.reserve(size_t(array.size()));
        for (qsizetype i = 0; i < array.size(); ++i) {
            QJsonValue child = normalized(array.at(i));
            if (!child.isNull())
                members.emplace_back(QString::number(i), std::move(child));
        }
        std::sort(members.begin(), members.end(),
                  [](const auto &a, const auto &b) { return a.first < b.first; });
        QJsonObject object;
        for (auto &member : members)
            object.insert(member.first, member.second);
        return object.isEmpty() ? QJsonValue() : QJsonValue(object);
    }
    if (value.isObject()) {
        const QJsonObject in = value.toObject();
        QJsonObject out;
        for (auto it = in.begin(); it != in.end(); ++it) {
            const QJsonValue child = normalized(it.value());
            if (!child.isNull())
                out.insert(it.key(), child);
        }
        return out.isEmpty() ? QJsonValue() : QJsonValue(out);
    }
    // Undefined is a type apart from Null, and the isNull tests above would let it through as a
    // member.
    if (value.isUndefined())
        return QJsonValue();
    return value;
}

// The 1 is added per child, so an empty object or array counts as 0, like a leaf. {"a": {"b": 1}}
// gives 2: the leaf is 0, the inner object 1, the outer one 2.
int JsonTree::depth(const QJsonValue &value)
{
    int deepest = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            deepest = std::max(deepest, 1 + depth(it.value()));
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            deepest = std::max(deepest, 1 + depth(item));
    }
    return deepest;
}

// Depth first, stopping at the first bad key; a key is checked before the value below it. Array
// indexes are not checked, as their digits are valid keys.
QString JsonTree::keysError(const QJsonValue &value)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            QString problem = KeyRules::keyError(it.key());
            if (!problem.isEmpty())
                return problem + QStringLiteral(": \"") + it.key() + QLatin1Char('"');
            problem = keysError(it.value());
            if (!problem.isEmpty())
                return problem;
        }
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray()) {
            const QString problem = keysError(item);
            if (!problem.isEmpty())
                return problem;
        }
    }
    return {};
}

QJsonValue JsonTree::valueAt(const QJsonValue &root, const QStringList &path, qsizetype from)
{
    QJsonValue node = root;
    for (qsizetype i = from; i < path.size(); ++i) {
        // Arrays are not indexed here, so a path through one finds nothing; root is expected in
        // its normalized form.
        if (!node.isObject())
            return QJsonValue();
        node = node.toObject().value(path.at(i));
        if (node.isUndefined())
            return QJsonValue();
    }
    return node;
}

namespace {

// Recurses to the end of the path, then rebuilds each object on the way back. Deleting a/b from
// {"a": {"b": 1}} empties the inner object, which returns null, so the outer one drops a and the
// whole result is null.
QJsonValue setIn(const QJsonValue &node, const QStringList &path, qsizetype index,
                 const QJsonValue &value)
{
    if (index == path.size())
        return value;
    if (value.isNull() && !node.isObject())
        return node; // deleting below a leaf (or below nothing) changes nothing
    // A leaf in the way of a write gives way to an object: setting a/b to 1 in {"a": 5} gives
    // {"a": {"b": 1}}.
    QJsonObject object = node.isObject() ? node.toObject() : QJsonObject();
    const QString &key = path.at(index);
    const QJsonValue child = setIn(object.value(key), path, index + 1, value);
    // Undefined arrives here when a delete meets a missing key before the path's end, since the
    // call below returns the node it was given.
    if (child.isNull() || child.isUndefined())
        object.remove(key);
    else
        object.insert(key, child);
    return object.isEmpty() ? QJsonValue() : QJsonValue(object);
}

} // namespace

QJsonValue JsonTree::setAt(const QJsonValue &root, const QStringList &path, const QJsonValue &value)
{
    // Only the new value is normalized. What lies off the path is kept as it is, so the result is
    // normalized only if root was.
    return setIn(root, path, 0, normalized(value));
}

QJsonValue JsonTree::mergeAt(const QJsonValue &root, const QStringList &path,
                             const QJsonObject &children)
{
    QJsonValue result = root;
    for (auto it = children.begin(); it != children.end(); ++it) {
        QStringList full = path;
        full.append(it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts));
        // Each member is applied to the result of the one before, in the object's key order: with
        // both "a" and "a/b" present, the second writes into the new a. A key of slashes alone
        // adds no segment and replaces the value at path itself.
        result = setAt(result, full, it.value());
    }
    return result;
}
