#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QStringList>
#include <memory>
#include <set>
#include <vector>

class Storage;
struct sqlite3;
struct sqlite3_stmt;

// The database tree, kept in SQLite as rows of (path, JSON text), with the paths in their own
// index. A row holds a scalar, or a whole small object (a bundle): an object of at most
// MaxBundleBytes, at least MinBundleDepth keys deep, written in the default key order as a read
// answers it. Nothing is stored below a bundle; a write below one first splits it into rows of
// its members. A large location of small records is so read a record to a row, and its text
// goes into the answer as it is.
// A path is "/k1/k2/..." ("" for the root), so a node's subtree is the contiguous range of
// paths that start with "<node>/". Empty objects have no leaves and so vanish on their own.
// Data folders of one row per scalar read as they are: bundles are only ever made by writes.
// It speaks to SQLite directly on the connection that Storage opened through QtSql: the
// QVariant round trips of QSqlQuery cost more than the statements themselves here.
// All on the server's thread.
class TreeStore final {
public:
    // Objects at least this deep and at most this large (paths and values of their leaves) are
    // stored as one row.
    static constexpr qsizetype MinBundleDepth = 2;
    static constexpr qsizetype MaxBundleBytes = 2048;

    // A value's rows as stored: each one's path and JSON text, packed in one buffer.
    struct Leaves {
        struct Row {
            qsizetype path;
            qsizetype pathLength;
            qsizetype value;
            qsizetype valueLength;
        };
        QByteArray arena;
        std::vector<Row> rows;
        qsizetype base = 0; // bytes of every path before the value's own keys

        QByteArrayView path(size_t i) const
        {
            return {arena.constData() + rows[i].path, rows[i].pathLength};
        }
        QByteArrayView value(size_t i) const
        {
            return {arena.constData() + rows[i].value, rows[i].valueLength};
        }
    };

    struct Write {
        QStringList path;
        QJsonValue value;     // already normalized; null deletes
        QByteArray json = {}; // a scalar value's JSON text when the caller has it already
        std::shared_ptr<const Leaves> leaves = {}; // the value's leaves, when made already
    };

    explicit TreeStore(Storage *storage);
    ~TreeStore();

    bool prepare(QString *error);

    // The value at path as compact JSON text, children in the default key order ("null" when
    // there is nothing). Returns false on a storage error.
    bool readJson(const QStringList &path, QByteArray *json, QString *error);
    // The same, parsed.
    bool read(const QStringList &path, QJsonValue *value, QString *error);
    // Whether anything is stored at path, and the scalar when it is a leaf (else undefined).
    bool probe(const QStringList &path, bool *exists, QJsonValue *scalar, QString *error);

    // Applies the writes in order, in one transaction: all or nothing. Returns after commit.
    bool apply(const QList<Write> &writes, QString *error);

    // Group commit: several requests' writes in one transaction, each all or nothing.
    bool begin(QString *error);
    bool applyInTransaction(const QList<Write> &writes, QString *error); // within begin()
    bool commit(QString *error);                                         // rolls back on failure

    qint64 leafCount();
    // The work the store has done since it was prepared, as tests count it: rows inserted or
    // deleted, and pages fetched from SQLite's page cache or the file.
    qint64 rowsWritten() const;
    qint64 pagesFetched() const;

    // Gives some of the file's free pages back to the file system, outside any transaction.
    // Returns whether enough remain free to be worth another call.
    bool reclaimSpace();

    static QByteArray encodePath(const QStringList &path); // UTF-8

    // The rows that storing a normalized value at path writes, in the order of its objects:
    // its scalars, and its small objects as bundles (the value itself too, when it is one).
    static std::shared_ptr<const Leaves> leavesOf(const QStringList &path, const QJsonValue &value);
    // Rows as one JSON text, children in the default key order ("null" when there are none).
    static QByteArray json(const Leaves &leaves);

private:
    bool run(sqlite3_stmt *statement, QString *error);
    // The first column of the first row sql gives, or otherwise when it gives none.
    qint64 integerOf(const char *sql, qint64 otherwise);
    bool execute(const char *sql, QString *error);
    bool applyWrites(const QList<Write> &writes, QString *error);
    bool insertRows(const Leaves &leaves, QString *error);
    bool insertRow(const QByteArray &path, QByteArrayView value, QString *error);
    // The text of what lies at path inside a bundle above it: empty when no bundle holds path.
    bool readInBundle(const QStringList &path, QByteArray *json, QString *error);
    // Splits every bundle above path into rows of its members, down to path's parent, and
    // adds the places that now hold no row to cleared.
    bool splitBundlesAbove(const QStringList &path, std::set<QByteArray> *cleared, QString *error);

    static constexpr int RowsPerInsert = 32; // rows to an insert statement

    Storage *m_storage;
    sqlite3 *m_db = nullptr;
    sqlite3_stmt *m_selectExact = nullptr;
    sqlite3_stmt *m_selectRange = nullptr;
    sqlite3_stmt *m_deleteExact = nullptr;
    sqlite3_stmt *m_deleteRange = nullptr;
    sqlite3_stmt *m_insert = nullptr;
    sqlite3_stmt *m_insertMany = nullptr; // RowsPerInsert rows
    sqlite3_stmt *m_selectAny = nullptr;
};
