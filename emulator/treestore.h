#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QSqlQuery>
#include <QStringList>
#include <memory>

class Storage;

// The database tree, kept in SQLite as one row per leaf: (path, JSON text of the scalar).
// A path is "/k1/k2/..." ("" for the root), so a node's subtree is the contiguous range of
// paths that start with "<node>/". Empty objects have no leaves and so vanish on their own.
// All on the server's thread.
class TreeStore final {
public:
    struct Write {
        QStringList path;
        QJsonValue value; // already normalized; null deletes
    };

    explicit TreeStore(Storage *storage);
    ~TreeStore();

    bool prepare(QString *error);

    // The value at path as compact JSON text, children in the default key order ("null" when
    // there is nothing). Returns false on a storage error.
    bool readJson(const QStringList &path, QByteArray *json, QString *error);
    // The same, parsed.
    bool read(const QStringList &path, QJsonValue *value, QString *error);

    // Applies the writes in order, in one transaction: all or nothing. Returns after commit.
    bool apply(const QList<Write> &writes, QString *error);

    qint64 leafCount();

    static QString encodePath(const QStringList &path);

private:
    bool exec(QSqlQuery &q, QString *error);
    bool insertLeaves(const QString &prefix, const QJsonValue &value, QString *error);

    Storage *m_storage;
    std::unique_ptr<QSqlQuery> m_selectExact;
    std::unique_ptr<QSqlQuery> m_selectRange;
    std::unique_ptr<QSqlQuery> m_deleteExact;
    std::unique_ptr<QSqlQuery> m_deleteRange;
    std::unique_ptr<QSqlQuery> m_insert;
};
