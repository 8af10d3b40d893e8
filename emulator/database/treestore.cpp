#include "treestore.h"

#include "jsonscan.h"
#include "jsonwriter.h"
#include "keyorder.h"
#include "storage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDriver>
#include <algorithm>
#include <set>
#include <sqlite3.h>
#include <vector>

namespace {

// A key with what the key order needs of it worked out once.
struct RankedKey {
    QByteArrayView key; // UTF-8
    bool ascii;
    std::optional<qint32> number;
};

RankedKey ranked(QByteArrayView key)
{
    const bool ascii = std::all_of(key.begin(), key.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    return {key, ascii, KeyOrder::integerValue(key)};
}

// The key order; byte order equals UTF-16 order for ASCII keys, and the rest go through the
// exact comparison.
bool keyLess(const RankedKey &a, const RankedKey &b)
{
    if (a.number && b.number) {
        if (*a.number != *b.number)
            return *a.number < *b.number;
        if (a.key.size() != b.key.size())
            return a.key.size() < b.key.size();
        return a.key.compare(b.key) < 0;
    }
    if (a.number || b.number)
        return bool(a.number);
    if (a.ascii && b.ascii)
        return a.key.compare(b.key) < 0;
    return KeyOrder::less(QString::fromUtf8(a.key), QString::fromUtf8(b.key));
}

// Writes rows that arrive in key order straight into one JSON object, and refuses the first
// row that does not, so that the caller can sort instead. SQLite returns paths in byte order,
// which is the key order unless keys are numbers of different lengths or hold characters
// below '/'.
class OrderedObjectWriter {
public:
    explicit OrderedObjectWriter(QByteArray &out)
        : m_out(out)
    {
    }

    // path: the row's keys below the object, "k1/k2/..."; value: its JSON text.
    bool add(QByteArrayView path, QByteArrayView value)
    {
        m_ends.clear();
        for (qsizetype i = path.indexOf('/'); i >= 0; i = path.indexOf('/', i + 1))
            m_ends.push_back(i);
        m_ends.push_back(path.size());
        size_t level = 0; // the first level at which this row's keys differ from the last one's
        if (m_prevEnds.empty()) {
            m_out.append('{');
        } else {
            const qsizetype common = std::min(path.size(), m_prev.size());
            qsizetype differs = 0;
            while (differs < common && path[differs] == m_prev[differs])
                ++differs;
            while (level + 1 < m_ends.size() && m_ends[level] < differs)
                ++level;
            if (level >= m_prevEnds.size() || !keyLess(ranked(keyAt(m_prev, m_prevEnds, level)),
                                                       ranked(keyAt(path, m_ends, level))))
                return false;
            for (size_t open = m_prevEnds.size() - 1; open > level; --open)
                m_out.append('}');
            m_out.append(',');
        }
        for (size_t i = level; i < m_ends.size(); ++i) {
            JsonWriter::appendUtf8String(m_out, keyAt(path, m_ends, i));
            m_out.append(i + 1 < m_ends.size() ? ":{" : ":");
        }
        m_out.append(value.data(), value.size());
        m_prev.truncate(0);
        m_prev.append(path.data(), path.size());
        m_prevEnds.swap(m_ends);
        return true;
    }

    // Closes what is open; false when no row came.
    bool finish()
    {
        if (m_prevEnds.empty())
            return false;
        m_out.append(QByteArray(qsizetype(m_prevEnds.size()), '}'));
        return true;
    }

private:
    static QByteArrayView keyAt(QByteArrayView path, const std::vector<qsizetype> &ends,
                                size_t level)
    {
        const qsizetype from = level == 0 ? 0 : ends[level - 1] + 1;
        return path.sliced(from, ends[level] - from);
    }

    QByteArray &m_out;
    QByteArray m_prev;
    std::vector<qsizetype> m_prevEnds; // where each key of the last row's path ends
    std::vector<qsizetype> m_ends;
};

// Writes rows[begin, end), which all share the first `offset` bytes of their path, as one JSON
// object. Each child's rows are contiguous (SQLite returns paths in binary order, and a value's
// own leaves come child by child); only the child keys need sorting into the database's key
// order.
void writeObject(QByteArray &out, const TreeStore::Leaves &rows, size_t begin, size_t end,
                 qsizetype offset)
{
    struct Group {
        RankedKey key;
        size_t begin;
        size_t end;
        bool leaf;
    };
    std::vector<Group> groups;
    for (size_t i = begin; i < end;) {
        const QByteArrayView p = rows.path(i);
        qsizetype slash = p.indexOf('/', offset);
        const bool leaf = slash < 0;
        if (leaf)
            slash = p.size();
        size_t j = i + 1;
        if (!leaf) {
            const QByteArrayView prefix = p.first(slash + 1);
            while (j < end && rows.path(j).startsWith(prefix))
                ++j;
        }
        groups.push_back({ranked(p.sliced(offset, slash - offset)), i, j, leaf});
        i = j;
    }
    const auto less = [](const Group &a, const Group &b) { return keyLess(a.key, b.key); };
    // Keys made of characters above '/' (digits, letters) already arrive in key order.
    if (!std::is_sorted(groups.begin(), groups.end(), less))
        std::sort(groups.begin(), groups.end(), less);
    out.append('{');
    bool first = true;
    for (const Group &g : groups) {
        if (!first)
            out.append(',');
        first = false;
        JsonWriter::appendUtf8String(out, g.key.key);
        out.append(':');
        if (g.leaf)
            out.append(rows.value(g.begin));
        else
            writeObject(out, rows, g.begin, g.end, offset + g.key.key.size() + 1);
    }
    out.append('}');
}

// A stored scalar's JSON text as a value. Rules probe single values often (an account's
// record, say); plain strings, numbers and booleans need no JSON parser.
QJsonValue scalarOf(QByteArrayView json)
{
    if (json == "true")
        return true;
    if (json == "false")
        return false;
    if (json.size() >= 2 && json.front() == '"' && json.back() == '"' &&
        !JsonWriter::needsEscape(json.sliced(1, json.size() - 2)))
        return QString::fromUtf8(json.sliced(1, json.size() - 2));
    if (!json.isEmpty() && json.front() != '"') {
        bool ok = false;
        const double number = json.toDouble(&ok);
        if (ok)
            return number;
    }
    return QJsonDocument::fromJson("[" + json.toByteArray() + "]").array().at(0);
}

// Keys are mostly ASCII: those need no conversion buffer.
void appendUtf8(QByteArray &out, QStringView text)
{
    const qsizetype at = out.size();
    out.resize(at + text.size());
    char *to = out.data() + at;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) {
            out.truncate(at);
            out.append(text.toUtf8());
            return;
        }
        to[i] = char(c);
    }
}

void bindText(sqlite3_stmt *statement, int index, const QByteArray &text)
{
    // SQLITE_TRANSIENT: the statement copies the text, so temporaries are fine.
    sqlite3_bind_text(statement, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

TreeStore::TreeStore(Storage *storage)
    : m_storage(storage)
{
}

TreeStore::~TreeStore()
{
    for (sqlite3_stmt *s : {m_selectExact, m_selectRange, m_deleteExact, m_deleteRange, m_insert,
                            m_insertMany, m_selectAny})
        sqlite3_finalize(s);
}

QByteArray TreeStore::encodePath(const QStringList &path)
{
    QByteArray encoded;
    for (const QString &segment : path) {
        encoded.append('/');
        appendUtf8(encoded, segment);
    }
    return encoded;
}

bool TreeStore::prepare(QString *error)
{
    const QVariant handle = m_storage->database().driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0) {
        *error = QStringLiteral("the SQLite driver does not expose its connection");
        return false;
    }
    m_db = *static_cast<sqlite3 *const *>(handle.constData());
    QByteArray insertManySql("INSERT INTO leaves(path, value) VALUES(?, ?)");
    for (int row = 1; row < RowsPerInsert; ++row)
        insertManySql.append(",(?, ?)");
    auto make = [&](sqlite3_stmt **statement, const char *sql) {
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, statement, nullptr) ==
            SQLITE_OK)
            return true;
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    };
    return make(&m_selectExact, "SELECT value FROM leaves WHERE path = ?") &&
           make(&m_selectRange,
                "SELECT path, value FROM leaves WHERE path > ? AND path < ? ORDER BY path") &&
           make(&m_deleteExact, "DELETE FROM leaves WHERE path = ?") &&
           make(&m_deleteRange, "DELETE FROM leaves WHERE path > ? AND path < ?") &&
           make(&m_insert, "INSERT INTO leaves(path, value) VALUES(?, ?)") &&
           make(&m_insertMany, insertManySql.constData()) &&
           make(&m_selectAny, "SELECT 1 FROM leaves WHERE path > ? AND path < ? LIMIT 1");
}

bool TreeStore::run(sqlite3_stmt *statement, QString *error)
{
    const int rc = sqlite3_step(statement);
    sqlite3_reset(statement);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW)
        return true;
    *error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool TreeStore::execute(const char *sql, QString *error)
{
    if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    *error = QString::fromUtf8(sqlite3_errmsg(m_db));
    return false;
}

bool TreeStore::readJson(const QStringList &path, QByteArray *json, QString *error)
{
    const QByteArray p = encodePath(path);
    bindText(m_selectExact, 1, p);
    int rc = sqlite3_step(m_selectExact);
    if (rc == SQLITE_ROW) {
        *json = QByteArray(static_cast<const char *>(sqlite3_column_blob(m_selectExact, 0)),
                           sqlite3_column_bytes(m_selectExact, 0));
        sqlite3_reset(m_selectExact);
        return true;
    }
    sqlite3_reset(m_selectExact);
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }

    const QByteArray low = p + '/';
    bindText(m_selectRange, 1, low);
    bindText(m_selectRange, 2, p + '0'); // '0' follows '/': the end of the subtree's range
    // Mostly the rows come in key order and go straight into the answer; else they are read
    // once more and sorted.
    json->clear();
    OrderedObjectWriter writer(*json);
    bool ordered = true;
    while (ordered && (rc = sqlite3_step(m_selectRange)) == SQLITE_ROW) {
        const auto *full = static_cast<const char *>(sqlite3_column_blob(m_selectRange, 0));
        const int fullLength = sqlite3_column_bytes(m_selectRange, 0);
        const auto *value = static_cast<const char *>(sqlite3_column_blob(m_selectRange, 1));
        const int valueLength = sqlite3_column_bytes(m_selectRange, 1);
        ordered = writer.add(QByteArrayView(full + low.size(), fullLength - low.size()),
                             QByteArrayView(value, valueLength));
    }
    sqlite3_reset(m_selectRange);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    if (ordered) {
        if (writer.finish())
            return true;
        // Nothing at or below path: it may lie inside a bundle.
        if (!readInBundle(path, json, error))
            return false;
        if (json->isEmpty())
            *json = QByteArrayLiteral("null");
        return true;
    }
    json->clear();
    bindText(m_selectRange, 1, low);
    bindText(m_selectRange, 2, p + '0');
    Leaves rows;
    while ((rc = sqlite3_step(m_selectRange)) == SQLITE_ROW) {
        const auto *full = static_cast<const char *>(sqlite3_column_blob(m_selectRange, 0));
        const int fullLength = sqlite3_column_bytes(m_selectRange, 0);
        const auto *value = static_cast<const char *>(sqlite3_column_blob(m_selectRange, 1));
        const int valueLength = sqlite3_column_bytes(m_selectRange, 1);
        const qsizetype at = rows.arena.size();
        rows.arena.append(full + low.size(), fullLength - low.size());
        rows.arena.append(value, valueLength);
        rows.rows.push_back(
            {at, fullLength - low.size(), at + fullLength - low.size(), valueLength});
    }
    sqlite3_reset(m_selectRange);
    if (rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    *json = TreeStore::json(rows);
    return true;
}

bool TreeStore::readInBundle(const QStringList &path, QByteArray *json, QString *error)
{
    json->clear();
    QByteArray above = encodePath(path.first(std::min(MinBundleDepth, path.size())));
    for (qsizetype depth = MinBundleDepth; depth < path.size(); ++depth) {
        if (depth > MinBundleDepth) {
            above.append('/');
            appendUtf8(above, path.at(depth - 1));
        }
        bindText(m_selectExact, 1, above);
        const int rc = sqlite3_step(m_selectExact);
        if (rc == SQLITE_ROW) {
            QByteArrayView text(static_cast<const char *>(sqlite3_column_blob(m_selectExact, 0)),
                                sqlite3_column_bytes(m_selectExact, 0));
            // A scalar above path holds nothing below it; a bundle holds all that is below.
            qsizetype i = depth;
            for (; i < path.size() && text.startsWith('{'); ++i)
                text = JsonScan::member(text, path.at(i));
            if (i == path.size())
                *json = text.toByteArray(); // empty when the bundle has no such member
            sqlite3_reset(m_selectExact);
            return true;
        }
        sqlite3_reset(m_selectExact);
        if (rc != SQLITE_DONE) {
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
    }
    return true;
}

QByteArray TreeStore::json(const Leaves &leaves)
{
    if (leaves.rows.empty())
        return QByteArrayLiteral("null");
    if (leaves.rows.size() == 1 && leaves.rows[0].pathLength < leaves.base)
        return leaves.value(0).toByteArray(); // the value is one row: a scalar or a bundle
    QByteArray json;
    json.reserve(leaves.arena.size() + qsizetype(leaves.rows.size()) * 6);
    writeObject(json, leaves, 0, leaves.rows.size(), leaves.base);
    return json;
}

bool TreeStore::read(const QStringList &path, QJsonValue *value, QString *error)
{
    QByteArray json;
    if (!readJson(path, &json, error))
        return false;
    const QJsonDocument doc = QJsonDocument::fromJson("[" + json + "]");
    *value = doc.array().at(0);
    return true;
}

bool TreeStore::probe(const QStringList &path, bool *exists, QJsonValue *scalar, QString *error)
{
    *exists = false;
    *scalar = QJsonValue(QJsonValue::Undefined);
    const QByteArray p = encodePath(path);
    bindText(m_selectExact, 1, p);
    int rc = sqlite3_step(m_selectExact);
    if (rc == SQLITE_ROW) {
        const QByteArrayView json(static_cast<const char *>(sqlite3_column_blob(m_selectExact, 0)),
                                  sqlite3_column_bytes(m_selectExact, 0));
        *exists = true;
        if (!json.startsWith('{')) // a bundle is an object
            *scalar = scalarOf(json);
        sqlite3_reset(m_selectExact);
        return true;
    }
    sqlite3_reset(m_selectExact);
    if (rc == SQLITE_DONE) {
        bindText(m_selectAny, 1, p + '/');
        bindText(m_selectAny, 2, p + '0');
        rc = sqlite3_step(m_selectAny);
        *exists = rc == SQLITE_ROW;
        sqlite3_reset(m_selectAny);
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        *error = QString::fromUtf8(sqlite3_errmsg(m_db));
        return false;
    }
    if (*exists || path.size() <= MinBundleDepth)
        return true;
    QByteArray inside;
    if (!readInBundle(path, &inside, error))
        return false;
    *exists = !inside.isEmpty();
    if (*exists && !inside.startsWith('{'))
        *scalar = scalarOf(inside);
    return true;
}

std::shared_ptr<const TreeStore::Leaves> TreeStore::leavesOf(const QStringList &path,
                                                             const QJsonValue &value)
{
    auto leaves = std::make_shared<Leaves>();
    QByteArray prefix = encodePath(path);
    leaves->base = prefix.size() + 1;
    const auto walk = [&leaves, &prefix](const auto &self, const QJsonValue &v,
                                         qsizetype depth) -> void {
        QByteArray &arena = leaves->arena;
        if (v.isObject()) {
            const QJsonObject object = v.toObject();
            const qsizetype length = prefix.size();
            const size_t firstRow = leaves->rows.size();
            const qsizetype firstByte = arena.size();
            for (auto it = object.begin(); it != object.end(); ++it) {
                prefix.append('/');
                appendUtf8(prefix, it.key());
                self(self, it.value(), depth + 1);
                prefix.truncate(length);
            }
            // A small object becomes one row of its JSON text, as a read would write it.
            if (depth < MinBundleDepth || leaves->rows.size() == firstRow ||
                arena.size() - firstByte > MaxBundleBytes)
                return;
            QByteArray text;
            text.reserve(arena.size() - firstByte);
            writeObject(text, *leaves, firstRow, leaves->rows.size(), length + 1);
            arena.truncate(firstByte);
            leaves->rows.resize(firstRow);
            Leaves::Row row;
            row.path = arena.size();
            row.pathLength = length;
            arena.append(prefix);
            row.value = arena.size();
            arena.append(text);
            row.valueLength = text.size();
            leaves->rows.push_back(row);
            return;
        }
        if (v.isNull() || v.isUndefined() || v.isArray())
            return; // values are normalized: arrays are objects by now
        Leaves::Row row;
        row.path = arena.size();
        row.pathLength = prefix.size();
        arena.append(prefix);
        row.value = arena.size();
        JsonWriter::append(arena, v);
        row.valueLength = arena.size() - row.value;
        leaves->rows.push_back(row);
    };
    walk(walk, value, path.size());
    return leaves;
}

bool TreeStore::insertRows(const Leaves &leaves, QString *error)
{
    // The leaves outlive the statements: SQLite reads their text in place.
    const auto bind = [&leaves](sqlite3_stmt *statement, int column, size_t i) {
        const QByteArrayView path = leaves.path(i);
        const QByteArrayView value = leaves.value(i);
        sqlite3_bind_text(statement, column, path.data(), int(path.size()), SQLITE_STATIC);
        sqlite3_bind_text(statement, column + 1, value.data(), int(value.size()), SQLITE_STATIC);
    };
    const size_t count = leaves.rows.size();
    size_t i = 0;
    for (; i + RowsPerInsert <= count; i += RowsPerInsert) {
        for (int row = 0; row < RowsPerInsert; ++row)
            bind(m_insertMany, 2 * row + 1, i + row);
        if (!run(m_insertMany, error))
            return false;
    }
    for (; i < count; ++i) {
        bind(m_insert, 1, i);
        if (!run(m_insert, error))
            return false;
    }
    return true;
}

bool TreeStore::insertRow(const QByteArray &path, QByteArrayView value, QString *error)
{
    bindText(m_insert, 1, path);
    sqlite3_bind_text(m_insert, 2, value.data(), int(value.size()), SQLITE_TRANSIENT);
    return run(m_insert, error);
}

bool TreeStore::splitBundlesAbove(const QStringList &path, std::set<QByteArray> *cleared,
                                  QString *error)
{
    QByteArray above = encodePath(path.first(std::min(MinBundleDepth, path.size())));
    for (qsizetype depth = MinBundleDepth; depth < path.size(); ++depth) {
        if (depth > MinBundleDepth) {
            above.append('/');
            appendUtf8(above, path.at(depth - 1));
        }
        if (cleared->count(above))
            continue; // holds no row
        bindText(m_selectExact, 1, above);
        const int rc = sqlite3_step(m_selectExact);
        if (rc != SQLITE_ROW) {
            sqlite3_reset(m_selectExact);
            if (rc == SQLITE_DONE)
                continue;
            *error = QString::fromUtf8(sqlite3_errmsg(m_db));
            return false;
        }
        const QByteArray text(static_cast<const char *>(sqlite3_column_blob(m_selectExact, 0)),
                              sqlite3_column_bytes(m_selectExact, 0));
        sqlite3_reset(m_selectExact);
        if (!text.startsWith('{'))
            return true; // a scalar: nothing lies below it, and the write replaces it
        // Each member becomes a row of its own text: a scalar, or a smaller bundle, which the
        // next step splits in turn when path lies inside it.
        bindText(m_deleteExact, 1, above);
        if (!run(m_deleteExact, error))
            return false;
        cleared->insert(above);
        bool ok = true;
        JsonScan::forEachMember(text, [&](QByteArrayView name, QByteArrayView value) {
            QByteArray member = above;
            member.append('/');
            appendUtf8(member, JsonScan::stringText(name));
            ok = insertRow(member, value, error);
            return ok;
        });
        if (!ok)
            return false;
    }
    return true;
}

bool TreeStore::apply(const QList<Write> &writes, QString *error)
{
    if (!begin(error))
        return false;
    if (!applyWrites(writes, error)) {
        QString ignored;
        execute("ROLLBACK", &ignored);
        return false;
    }
    return commit(error);
}

bool TreeStore::begin(QString *error)
{
    return execute("BEGIN IMMEDIATE", error);
}

bool TreeStore::applyInTransaction(const QList<Write> &writes, QString *error)
{
    if (!execute("SAVEPOINT request", error))
        return false;
    if (applyWrites(writes, error))
        return execute("RELEASE request", error);
    QString ignored;
    execute("ROLLBACK TO request", &ignored);
    execute("RELEASE request", &ignored);
    return false;
}

bool TreeStore::commit(QString *error)
{
    if (execute("COMMIT", error))
        return true;
    QString ignored;
    execute("ROLLBACK", &ignored);
    return false;
}

bool TreeStore::applyWrites(const QList<Write> &writes, QString *error)
{
    // The places on the way down that hold no leaf now: a multi-path update places many
    // values below the same parents, and each parent needs clearing once.
    std::set<QByteArray> cleared;
    for (const Write &w : writes) {
        QByteArray p = encodePath(w.path);
        bool ok = w.path.size() <= MinBundleDepth || splitBundlesAbove(w.path, &cleared, error);
        if (ok && !w.value.isNull()) {
            // A leaf on the way down is replaced by the objects this write creates.
            QByteArray ancestor;
            for (qsizetype i = 0; ok; ++i) {
                if (cleared.insert(ancestor).second) {
                    bindText(m_deleteExact, 1, ancestor);
                    ok = run(m_deleteExact, error);
                }
                if (i + 1 >= w.path.size())
                    break;
                ancestor.append('/');
                appendUtf8(ancestor, w.path.at(i));
            }
            // This write may put leaves at p and below it again.
            cleared.erase(p);
            cleared.erase(cleared.lower_bound(p + '/'), cleared.lower_bound(p + '0'));
        }
        if (ok) {
            bindText(m_deleteExact, 1, p);
            ok = run(m_deleteExact, error);
        }
        if (ok) {
            bindText(m_deleteRange, 1, p + '/');
            bindText(m_deleteRange, 2, p + '0');
            ok = run(m_deleteRange, error);
        }
        if (ok && !w.json.isEmpty()) {
            bindText(m_insert, 1, p);
            // The write outlives the statement: a value of megabytes need not be copied for it.
            sqlite3_bind_text(m_insert, 2, w.json.constData(), int(w.json.size()), SQLITE_STATIC);
            ok = run(m_insert, error);
        } else if (ok) {
            ok = insertRows(w.leaves ? *w.leaves : *leavesOf(w.path, w.value), error);
        }
        if (!ok)
            return false;
    }
    return true;
}

qint64 TreeStore::rowsWritten() const
{
    return sqlite3_total_changes(m_db);
}

qint64 TreeStore::pagesFetched() const
{
    qint64 total = 0;
    for (const int counter : {SQLITE_DBSTATUS_CACHE_HIT, SQLITE_DBSTATUS_CACHE_MISS}) {
        int current = 0;
        int highest = 0;
        sqlite3_db_status(m_db, counter, &current, &highest, 0);
        total += current;
    }
    return total;
}

qint64 TreeStore::integerOf(const char *sql, qint64 otherwise)
{
    sqlite3_stmt *statement = nullptr;
    qint64 result = otherwise;
    if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        result = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return result;
}

qint64 TreeStore::leafCount()
{
    return integerOf("SELECT COUNT(*) FROM leaves", -1);
}

bool TreeStore::reclaimSpace()
{
    // A few megabytes free are kept for the next writes; beyond that, a step at a time, so
    // that no request waits long behind it.
    constexpr qint64 KeptFreePages = 1024;
    constexpr int PagesPerStep = 2048;
    const auto freePages = [this] { return integerOf("PRAGMA freelist_count", 0); };
    if (freePages() <= KeptFreePages)
        return false;
    QString ignored;
    execute(QByteArray("PRAGMA incremental_vacuum(" + QByteArray::number(PagesPerStep) + ")")
                .constData(),
            &ignored);
    return freePages() > KeptFreePages;
}
