/*
 * Applies child events to an ordered set of rows and tells the attached views which rows changed.
 * An event looks up its row by key in m_rows and edits the rows there, wrapped in model signals
 * once m_loaded is true. A removal after loading takes two steps: the row gets a deadline, kept
 * both in the row and in m_deadlines, and m_leaveTimer later takes out the rows whose deadline has
 * passed. Folded search text is stored along with each snapshot, so a new snapshot has to come
 * with new folded text.
 */
#include "livelist.h"

#include "jsonscan.h"
#include "recordfilter.h"

#include <algorithm>

namespace {

// More separate runs of rows than this leaving at once are reported as a reset: each removal
// costs the views and proxies a pass over their rows.
constexpr qsizetype kMaxSeparateRemovals = 64;

} // namespace

LiveList::LiveList(const QStringList &fields, QObject *parent)
    : QAbstractListModel(parent)
    , m_fields(fields)
{
    // Deadlines are nanoseconds counted from this start, so they are never negative, which leaves
    // -1 in leavingUntil free to mean "not leaving".
    m_clock.start();
    m_leaveTimer.setSingleShot(true);
    m_leaveTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_leaveTimer, &QTimer::timeout, this, &LiveList::removeLeavingRows);
}

LiveList::~LiveList() = default;

int LiveList::fieldRole(const QString &field) const
{
    const qsizetype i = m_fields.indexOf(field);
    return i < 0 ? -1 : FieldTextRole + int(i);
}

void LiveList::setSearchField(const QString &field)
{
    if (field == m_searchField)
        return;
    m_searchField = field;
    m_searchFieldUtf8 = field.toUtf8();
    m_rows.refold([this](const Row &row) { return foldedOf(row.snapshot); });
    // Before loading the views know of no rows, and an empty list has no last index to report.
    if (m_loaded && !m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {FoldedSearchTextRole});
}

QList<ChildSnapshot> LiveList::children() const
{
    QList<ChildSnapshot> result;
    result.reserve(m_childCount);
    m_rows.forEach([&result](const Row &row) {
        if (row.leavingUntil < 0)
            result.append(row.snapshot);
    });
    return result;
}

QByteArray LiveList::foldedOf(const ChildSnapshot &child) const
{
    QByteArray folded;
    fold(child, folded);
    return folded;
}

void LiveList::fold(const ChildSnapshot &child, QByteArray &buffer) const
{
    // Resizing to 0 keeps the buffer's memory, which clear() would give up; a bulk load folds
    // every row into the same buffer.
    buffer.resize(0);
    if (m_searchField.isEmpty())
        return;
    // Most records hold the field as text in ASCII without escapes, which folds byte by byte
    // (fold() lowers A to Z and leaves the rest of ASCII as it is): read straight from the
    // record's JSON, without the strings the general way makes for each of a million rows.
    const QByteArray json = child.json();
    // json stays in a local because value is only a view and does not keep the record's bytes
    // alive.
    const QByteArrayView value = JsonScan::memberUtf8(json, m_searchFieldUtf8);
    // A leading quote means a JSON string, and two bytes are the least one can have (""). Numbers,
    // objects and missing fields take the general way below.
    if (value.size() >= 2 && value.front() == '"') {
        const QByteArrayView inner = value.sliced(1, value.size() - 2);
        // The cast matters where char is signed: a byte of a multi-byte character would be
        // negative and pass as less than 0x80.
        if (std::all_of(inner.begin(), inner.end(),
                        [](char c) { return uchar(c) < 0x80 && c != '\\'; })) {
            buffer.resize(inner.size());
            char *out = buffer.data();
            for (const char c : inner)
                *out++ = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
            return;
        }
    }
    buffer = RecordFilter::fold(child.child(m_searchField).text()).toUtf8();
}

// Turns a previous key into a row to insert at: previous at row 4 gives 5. Leaving rows are not
// found by key, so a previous key whose row is leaving counts as unknown and gives the end.
qsizetype LiveList::rowAfter(const std::optional<QString> &previousKey)
{
    if (!previousKey)
        return 0;
    const qsizetype previous = m_rows.rowOfKey(*previousKey);
    return previous < 0 ? m_rows.size() : previous + 1;
}

void LiveList::insertRowAt(qsizetype row, const ChildSnapshot &child)
{
    if (m_loaded)
        beginInsertRows({}, int(row), int(row));
    m_rows.insert(row, Row{child, -1}, foldedOf(child));
    ++m_childCount;
    if (m_loaded)
        endInsertRows();
}

void LiveList::replaceAt(qsizetype row, const ChildSnapshot &child)
{
    // The deadline is carried over, so the same path serves a live child and a row that has just
    // been marked as leaving.
    const qint64 leavingUntil = m_rows.at(row).leavingUntil;
    m_rows.replace(row, Row{child, leavingUntil}, foldedOf(child));
    if (m_loaded)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
}

// Leaves m_childCount alone; the caller has already counted the child out.
void LiveList::removeRowNow(qsizetype row)
{
    if (m_loaded)
        beginRemoveRows({}, int(row), int(row));
    m_rows.erase(row);
    if (m_loaded)
        endRemoveRows();
}

void LiveList::applyChildAdded(const ChildSnapshot &child,
                               const std::optional<QString> &previousKey)
{
    // Only live children are found here. A key that comes back while its old row is still leaving
    // gets a new row, and both show until the old one goes.
    if (m_rows.rowOfKey(child.key()) >= 0) {
        applyChildMoved(child, previousKey);
        return;
    }
    insertRowAt(rowAfter(previousKey), child);
}

void LiveList::applyChildRemoved(const ChildSnapshot &child)
{
    const qsizetype row = m_rows.rowOfKey(child.key());
    if (row < 0)
        return;
    // Counted out at once, although the row may stay: from here on it is no longer a child.
    --m_childCount;
    if (!m_loaded || m_removalDelay.count() <= 0) {
        removeRowNow(row);
        return;
    }
    // The removed snapshot is what the row shows while it leaves; a removal that carries no
    // value leaves the row as it was. Each leaving row has a deadline of its own, by which it
    // is found again.
    qint64 until = m_clock.nsecsElapsed() + std::chrono::nanoseconds(m_removalDelay).count();
    // Two removals can read the same clock value. The later one moves on by a nanosecond until its
    // deadline is free, since a deadline must lead to a single row.
    while (!m_deadlines.insert(until).second)
        ++until;
    // Marked before the snapshot is replaced, because replaceAt() keeps whatever deadline it finds
    // in the row.
    m_rows.setLeaving(row, until);
    if (child.exists()) {
        replaceAt(row, child);
    } else {
        const QModelIndex i = index(int(row));
        Q_EMIT dataChanged(i, i, {LeavingRole});
    }
    // A timer already due sooner is left running, as removeLeavingRows() sets it again for the
    // deadlines that remain. It is restarted only when it would fire later than this row needs, as
    // after the delay was shortened.
    if (!m_leaveTimer.isActive() || m_leaveTimer.remainingTimeAsDuration() > m_removalDelay)
        m_leaveTimer.start(m_removalDelay);
}

void LiveList::applyChildChanged(const ChildSnapshot &child)
{
    const qsizetype row = m_rows.rowOfKey(child.key());
    if (row >= 0)
        replaceAt(row, child);
}

void LiveList::applyChildMoved(const ChildSnapshot &child,
                               const std::optional<QString> &previousKey)
{
    const qsizetype from = m_rows.rowOfKey(child.key());
    if (from < 0 || (previousKey && *previousKey == child.key()))
        return;
    // Insertion point counted before the move, as beginMoveRows wants it.
    const qsizetype before = rowAfter(previousKey);
    // Both values mean that the row stays where it is, and beginMoveRows() refuses such a move, so
    // only the snapshot is replaced.
    if (before == from || before == from + 1) {
        replaceAt(from, child);
        return;
    }
    if (m_loaded)
        beginMoveRows({}, int(from), int(from), {}, int(before));
    // Taking the row out shifts those below it up by one. Moving B behind C in A B C D: from is 1,
    // before is 3, and B goes back in at 2, giving A C B D.
    const qsizetype to = before > from ? before - 1 : before;
    Row moving = m_rows.at(from);
    // Copied, because foldedAt() returns a view into the very bytes that erase() is about to
    // change.
    const QByteArray folded = m_rows.foldedAt(from).toByteArray();
    m_rows.erase(from);
    m_rows.insert(to, std::move(moving), folded);
    if (m_loaded)
        endMoveRows();
    // The moved row still has its old snapshot; the event's one goes in after endMoveRows(), as a
    // change of its own.
    replaceAt(to, child);
}

template <typename Children, typename SnapshotOf>
void LiveList::loadChildren(const Children &children, SnapshotOf snapshotOf)
{
    // Leaving rows count here too: while one remains, the children are added one by one.
    if (!m_rows.empty()) {
        std::optional<QString> previousKey;
        for (const auto &child : children) {
            const ChildSnapshot snapshot = snapshotOf(child);
            applyChildAdded(snapshot, previousKey);
            previousKey = snapshot.key();
        }
        return;
    }
    if (children.isEmpty())
        return;
    if (m_loaded)
        beginResetModel();
    // Indexed at the first look-up, so that showing the rows does not wait for it.
    m_rows.deferIndex();
    QByteArray folded;
    for (const auto &child : children) {
        Row row{snapshotOf(child), -1};
        fold(row.snapshot, folded);
        m_rows.append(std::move(row), folded);
    }
    m_childCount = m_rows.size();
    if (m_loaded)
        endResetModel();
}

void LiveList::applyChildrenLoaded(const QList<ChildSnapshot> &children)
{
    loadChildren(children,
                 [](const ChildSnapshot &child) -> const ChildSnapshot & { return child; });
}

void LiveList::applyChildrenLoaded(const ChildEntries &children)
{
    loadChildren(children, [](const ChildEntry &child) {
        return ChildSnapshot::fromJson(child.key, child.json);
    });
}

void LiveList::applyValue()
{
    if (m_loaded)
        return;
    // With nothing gathered the row count is 0 before and after, so no reset is needed. Otherwise
    // m_loaded has to change between begin and end, since rowCount() depends on it.
    if (m_rows.empty()) {
        m_loaded = true;
    } else {
        beginResetModel();
        m_loaded = true;
        endResetModel();
    }
    Q_EMIT loadedChanged(true);
}

void LiveList::removeLeavingRows()
{
    const qint64 now = m_clock.nsecsElapsed();
    std::vector<qsizetype> rows;
    while (!m_deadlines.empty() && *m_deadlines.begin() <= now) {
        const qsizetype row = m_rows.rowOfLeaving(*m_deadlines.begin());
        if (row >= 0)
            rows.push_back(row);
        m_deadlines.erase(m_deadlines.begin());
    }
    // Deadlines come in order of removal, not of rows. Sorted, neighbours join into runs: rows 3,
    // 4 and 7 become (3, 2) and (7, 1).
    std::sort(rows.begin(), rows.end());
    QList<std::pair<qsizetype, qsizetype>> runs; // first row, count
    for (const qsizetype r : rows) {
        if (!runs.isEmpty() && runs.last().first + runs.last().second == r)
            ++runs.last().second;
        else
            runs.append({r, 1});
    }

    if (runs.size() > kMaxSeparateRemovals) {
        beginResetModel();
        for (auto r = rows.crbegin(); r != rows.crend(); ++r)
            m_rows.erase(*r);
        endResetModel();
    } else {
        // From the last run to the first, so that the row numbers of the runs still to go stay
        // right.
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            beginRemoveRows({}, int(run->first), int(run->first + run->second - 1));
            for (qsizetype r = run->first + run->second - 1; r >= run->first; --r)
                m_rows.erase(r);
            endRemoveRows();
        }
    }
    // What is left lies after now, so the wait is positive. It is rounded up, 1.2 ms to 2 ms,
    // because a shorter wait would end before the deadline.
    if (!m_deadlines.empty()) {
        m_leaveTimer.start(std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::nanoseconds(*m_deadlines.begin() - now)));
    }
}

int LiveList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_loaded ? 0 : int(m_rows.size());
}

QVariant LiveList::data(const QModelIndex &index, int role) const
{
    // Before loading, rowCount() is 0 and so every index is turned away here.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case KeyRole:
        return row.snapshot.key();
    case SnapshotRole:
        return QVariant::fromValue(row.snapshot);
    case LeavingRole:
        return row.leavingUntil >= 0;
    case FoldedSearchTextRole:
        return QString::fromUtf8(m_rows.foldedAt(index.row()));
    default:
        break;
    }
    const int field = role - FieldTextRole;
    if (field >= 0 && field < m_fields.size())
        return row.snapshot.child(m_fields.at(field)).text();
    return {};
}

QHash<int, QByteArray> LiveList::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(KeyRole, "key");
    names.insert(SnapshotRole, "snapshot");
    names.insert(LeavingRole, "leaving");
    names.insert(FoldedSearchTextRole, "foldedSearchText");
    for (qsizetype i = 0; i < m_fields.size(); ++i)
        names.insert(FieldTextRole + int(i), m_fields.at(i).toUtf8());
    return names;
}
