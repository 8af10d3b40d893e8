/*
 * Stores a JSON tree as rows of leaf path and scalar text, and rebuilds any subtree from a range
 * of paths. prepare() must succeed before reading or writing, because those methods share its five
 * prepared statements. readJson() tries the path as a leaf, then gathers the rows below it and
 * nests them again with writeObject(). apply() goes the other way: inside one transaction it
 * clears the place of each write and has insertLeaves() flatten the new value into rows.
 */
#include "treestore.h"

#include "jsonwriter.h"
#include "keyorder.h"
#include "storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlError>
#include <algorithm>
#include <vector>
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

// The upper bound of the range of paths that start with prefix + "/": '0' follows '/'.
QString rangeEnd(const QString &prefix)
{
    // For /a the range runs from "/a/" to "/a0": it holds /a/b and /a/c/d, but neither /a itself
    // nor siblings such as /ab or /a-b.
    return prefix + QLatin1Char('0');
}

struct Row {
    QString path; // relative to the read node, without the leading "<node>/"
    QByteArray value;
};

// Writes rows[begin, end), which all share the first `offset` characters of their path, as
// one JSON object. Each child's rows are contiguous, since SQLite returns paths in binary
// order; only the child keys need sorting into the database's key order.
void writeObject(QByteArray &out, const std::vector<Row> &rows, size_t begin, size_t end,
                 qsizetype offset)
{
    // One child key and the rows [begin, end) that belong to it. The key is a view into a row's
    // path, so rows must not change while groups are in use.
    struct Group {
        QStringView key;
        size_t begin;
        size_t end;
        bool leaf;
    };
    std::vector<Group> groups;
    for (size_t i = begin; i < end;) {
        const QString &p = rows[i].path;
        qsizetype slash = p.indexOf(QLatin1Char('/'), offset);
        const bool leaf = slash < 0;
        if (leaf)
            slash = p.size();
        const QStringView key = QStringView(p).mid(offset, slash - offset);
        size_t j = i + 1;
        if (!leaf) {
            // The comparison includes the slash, so the group of "b/" does not take in rows of
            // "bc/".
            while (j < end && rows[j].path.size() > slash &&
                   QStringView(rows[j].path).first(slash + 1) == QStringView(p).first(slash + 1))
                ++j;
        }
        groups.push_back({key, i, j, leaf});
        i = j;
    }
    std::sort(groups.begin(), groups.end(),
              [](const Group &a, const Group &b) { return KeyOrder::less(a.key, b.key); });
    out.append('{');
    bool first = true;
    for (const Group &g : groups) {
        if (!first)
            out.append(',');
        first = false;
        JsonWriter::appendString(out, g.key);
        out.append(':');
        // A leaf's value is already JSON text and is copied unchanged.
        if (g.leaf)
            out.append(rows[g.begin].value);
        else
            writeObject(out, rows, g.begin, g.end, offset + g.key.size() + 1);
    }
    out.append('}');
}

} // namespace

TreeStore::TreeStore(Storage *storage)
    : m_storage(storage)
{
}

TreeStore::~TreeStore() = default;

// Keys are joined without escaping, so a key that contained a slash would be stored as two levels.
QString TreeStore::encodePath(const QStringList &path)
{
    if (path.isEmpty())
        return QString();
    return QLatin1Char('/') + path.join(QLatin1Char('/'));
}

bool TreeStore::prepare(QString *error)
{
    const QSqlDatabase db = m_storage->database();
    auto make = [&](std::unique_ptr<QSqlQuery> &q, const char *sql) {
        q = std::make_unique<QSqlQuery>(db);
        // Rows are only ever stepped through once, so the query need not cache those it has
        // passed.
        q->setForwardOnly(true);
        if (!q->prepare(QString::fromLatin1(sql))) {
            *error = q->lastError().text();
            return false;
        }
        return true;
    };
    // Stops at the first statement that fails to prepare, leaving its message in error.
    return make(m_selectExact, "SELECT value FROM leaves WHERE path = ?") &&
           make(m_selectRange,
                "SELECT path, value FROM leaves WHERE path > ? AND path < ? ORDER BY path") &&
           make(m_deleteExact, "DELETE FROM leaves WHERE path = ?") &&
           make(m_deleteRange, "DELETE FROM leaves WHERE path > ? AND path < ?") &&
           make(m_insert, "INSERT INTO leaves(path, value) VALUES(?, ?)");
}

bool TreeStore::exec(QSqlQuery &q, QString *error)
{
    if (q.exec())
        return true;
    *error = q.lastError().text();
    return false;
}

bool TreeStore::readJson(const QStringList &path, QByteArray *json, QString *error)
{
    const QString p = encodePath(path);
    m_selectExact->bindValue(0, p);
    if (!exec(*m_selectExact, error))
        return false;
    if (m_selectExact->next()) {
        *json = m_selectExact->value(0).toByteArray();
        // The query object lives on after this call, so finish() ends the SELECT at once instead
        // of leaving its read of the database open. The value has to be copied out first.
        m_selectExact->finish();
        return true;
    }
    m_selectExact->finish();

    const QString low = p + QLatin1Char('/');
    m_selectRange->bindValue(0, low);
    m_selectRange->bindValue(1, rangeEnd(p));
    if (!exec(*m_selectRange, error))
        return false;
    std::vector<Row> rows;
    while (m_selectRange->next()) {
        const QString full = m_selectRange->value(0).toString();
        if (!full.startsWith(low)) // "> low" also admits low itself, which never exists
            continue;
        // Kept relative to the node: when reading /a, the row /a/b/c becomes b/c, so writeObject()
        // can start at offset 0.
        rows.push_back({full.mid(low.size()), m_selectRange->value(1).toByteArray()});
    }
    m_selectRange->finish();
    // No leaf and no rows below: a missing node and an empty object look the same here, and both
    // read as null.
    if (rows.empty()) {
        *json = QByteArrayLiteral("null");
        return true;
    }
    json->clear();
    writeObject(*json, rows, 0, rows.size(), 0);
    const bool large = rows.size() > 10000;
    // Clearing alone keeps the vector's buffer; it has to be released before malloc_trim() can
    // hand that memory back. The size is therefore tested beforehand.
    rows.clear();
    rows.shrink_to_fit();
#ifdef __GLIBC__
    if (large)
        malloc_trim(0); // give a large read's scratch memory back to the system
#else
    Q_UNUSED(large);
#endif
    return true;
}

bool TreeStore::read(const QStringList &path, QJsonValue *value, QString *error)
{
    QByteArray json;
    if (!readJson(path, &json, error))
        return false;
    // QJsonDocument accepts only an object or array at the top level, so the text is wrapped in an
    // array to let scalars and null parse too.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    *value = doc.array().at(0);
    return true;
}

// Recurses down to the scalars: {"b":{"c":1},"d":null} under /a becomes the single row /a/b/c with
// the value 1. It only inserts, so the caller must have cleared the old rows first.
bool TreeStore::insertLeaves(const QString &prefix, const QJsonValue &value, QString *error)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (!insertLeaves(prefix + QLatin1Char('/') + it.key(), it.value(), error))
                return false;
        }
        return true;
    }
    if (value.isNull() || value.isUndefined() || value.isArray())
        return true; // callers pass normalized values: arrays are objects by now
    m_insert->bindValue(0, prefix);
    m_insert->bindValue(1, JsonWriter::write(value));
    return exec(*m_insert, error);
}

// Later writes act on the result of earlier ones. Any failing step rolls back the whole list, with
// error already set by exec().
bool TreeStore::apply(const QList<Write> &writes, QString *error)
{
    QSqlDatabase db = m_storage->database();
    if (!db.transaction()) {
        *error = db.lastError().text();
        return false;
    }
    for (const Write &w : writes) {
        const QString p = encodePath(w.path);
        bool ok = true;
        // A delete creates nothing, so it leaves leaves higher up alone.
        if (!w.value.isNull()) {
            // A leaf on the way down is replaced by the objects this write creates.
            QString ancestor;
            m_deleteExact->bindValue(0, ancestor);
            ok = exec(*m_deleteExact, error);
            // For a write at a/b/c this removes leaves at /a and /a/b. Otherwise readJson() would
            // find such a leaf first and never reach the new rows below it. The path itself is
            // handled next.
            for (qsizetype i = 0; ok && i + 1 < w.path.size(); ++i) {
                ancestor += QLatin1Char('/') + w.path.at(i);
                m_deleteExact->bindValue(0, ancestor);
                ok = exec(*m_deleteExact, error);
            }
        }
        if (ok) {
            m_deleteExact->bindValue(0, p);
            ok = exec(*m_deleteExact, error);
        }
        // The old value may be a single leaf or a whole subtree, so both the exact row and the
        // range below it are deleted before anything is inserted.
        if (ok) {
            m_deleteRange->bindValue(0, p + QLatin1Char('/'));
            m_deleteRange->bindValue(1, rangeEnd(p));
            ok = exec(*m_deleteRange, error);
        }
        // For a null value this inserts nothing, which leaves the location deleted.
        if (ok)
            ok = insertLeaves(p, w.value, error);
        if (!ok) {
            db.rollback();
            return false;
        }
    }
    if (!db.commit()) {
        *error = db.lastError().text();
        db.rollback();
        return false;
    }
    return true;
}

// Runs a query of its own, so it does not depend on prepare(). Returns -1 when the count cannot be
// read, which keeps a failure apart from an empty tree.
qint64 TreeStore::leafCount()
{
    QSqlQuery q(m_storage->database());
    if (q.exec(QStringLiteral("SELECT COUNT(*) FROM leaves")) && q.next())
        return q.value(0).toLongLong();
    return -1;
}
