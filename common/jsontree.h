#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

// Operations on a database value held as a QJsonValue. The database has no arrays and no
// empty objects: arrays become objects keyed "0", "1", ...; null members and members that
// become empty objects vanish. A missing value is null.
class JsonTree final {
public:
    // The stored form of a written value (see above).
    static QJsonValue normalized(const QJsonValue &value);

    // Nesting depth of a value: 0 for a leaf, 1 for an object of leaves, ...
    static int depth(const QJsonValue &value);

    // Checks every key of a value against the key rules; empty when all are valid.
    // Keys ".priority", ".value" and ".sv" are not accepted: this database does not use them.
    static QString keysError(const QJsonValue &value);

    // The value at path's keys from `from` on, below root; null when nothing is there.
    static QJsonValue valueAt(const QJsonValue &root, const QStringList &path, qsizetype from = 0);

    // Replaces the value at path (null deletes) and returns the new root, normalized.
    static QJsonValue setAt(const QJsonValue &root, const QStringList &path,
                            const QJsonValue &value);

    // Applies a merge at path: each member of children is a relative path (may contain '/')
    // and a value that replaces what is there. Returns the new root.
    static QJsonValue mergeAt(const QJsonValue &root, const QStringList &path,
                              const QJsonObject &children);
};
