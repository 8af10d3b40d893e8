#include "livelist.h"

#include "recordfilter.h"

#include <algorithm>

namespace {

// Shifts noted before the index is built again: a look-up reads at most this many, and a
// rebuild, one pass over the rows, is shared by this many changes.
constexpr qsizetype kMaxShifts = 256;

// More separate runs of rows than this leaving at once are reported as a reset: each removal
// costs the views and proxies a pass over their rows.
constexpr qsizetype kMaxSeparateRemovals = 64;

} // namespace

LiveList::LiveList(const QStringList &fields, QObject *parent)
    : QAbstractListModel(parent)
    , m_fields(fields)
{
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
    for (const auto &row : m_rows)
        row->foldedSearchText = makeRow(row->snapshot)->foldedSearchText;
    if (m_loaded && !m_rows.empty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {FoldedSearchTextRole});
}

QList<ChildSnapshot> LiveList::children() const
{
    QList<ChildSnapshot> result;
    result.reserve(m_childCount);
    for (const auto &row : m_rows) {
        if (row->leavingUntil < 0)
            result.append(row->snapshot);
    }
    return result;
}

std::unique_ptr<LiveList::Row> LiveList::makeRow(const ChildSnapshot &child) const
{
    auto row = std::make_unique<Row>();
    row->snapshot = child;
    if (!m_searchField.isEmpty())
        row->foldedSearchText = RecordFilter::fold(child.child(m_searchField).text());
    return row;
}

bool LiveList::isChildRow(qsizetype row, const QString &key) const
{
    return row >= 0 && row < qsizetype(m_rows.size()) && m_rows[row]->leavingUntil < 0 &&
           m_rows[row]->snapshot.key() == key;
}

void LiveList::rebuildIndex()
{
    m_rowOfKey.clear();
    m_rowOfKey.reserve(m_childCount);
    for (qsizetype r = 0; r < qsizetype(m_rows.size()); ++r) {
        if (m_rows[r]->leavingUntil < 0)
            m_rowOfKey.insert(m_rows[r]->snapshot.key(), Place{r, 0});
    }
    m_shifts.clear();
    m_indexed = true;
}

void LiveList::placeKey(const QString &key, qsizetype row)
{
    if (m_indexed)
        m_rowOfKey.insert(key, Place{row, m_shifts.size()});
}

void LiveList::shiftRows(qsizetype at, qsizetype count)
{
    if (!m_indexed)
        return;
    if (m_shifts.size() >= kMaxShifts) {
        m_indexed = false; // built again at the next look-up
        return;
    }
    m_shifts.append(Shift{at, count});
}

qsizetype LiveList::rowOfKey(const QString &key)
{
    if (!m_indexed)
        rebuildIndex();
    const auto it = m_rowOfKey.find(key);
    if (it == m_rowOfKey.end())
        return -1;
    qsizetype row = it->row;
    for (qsizetype i = it->shifts; i < m_shifts.size() && row >= 0; ++i) {
        const Shift &shift = m_shifts.at(i);
        if (shift.count > 0) {
            if (row >= shift.at)
                row += shift.count;
        } else if (row >= shift.at - shift.count) {
            row += shift.count;
        } else if (row >= shift.at) {
            row = -1;
        }
    }
    if (isChildRow(row, key)) {
        *it = Place{row, m_shifts.size()};
        return row;
    }
    // The index and the rows disagree, which they should not; the rows are right.
    qWarning("LiveList: key index out of step with the rows, built again");
    rebuildIndex();
    const auto again = m_rowOfKey.constFind(key);
    return again != m_rowOfKey.cend() ? again->row : -1;
}

qsizetype LiveList::rowAfter(const std::optional<QString> &previousKey)
{
    if (!previousKey)
        return 0;
    const qsizetype previous = rowOfKey(*previousKey);
    return previous < 0 ? qsizetype(m_rows.size()) : previous + 1;
}

void LiveList::insertRowAt(qsizetype row, const ChildSnapshot &child)
{
    if (m_loaded)
        beginInsertRows({}, int(row), int(row));
    m_rows.insert(m_rows.begin() + row, makeRow(child));
    ++m_childCount;
    shiftRows(row, 1);
    placeKey(child.key(), row);
    if (m_loaded)
        endInsertRows();
}

void LiveList::replaceAt(qsizetype row, const ChildSnapshot &child)
{
    const qint64 leavingUntil = m_rows[row]->leavingUntil;
    m_rows[row] = makeRow(child);
    m_rows[row]->leavingUntil = leavingUntil;
    if (m_loaded)
        Q_EMIT dataChanged(index(int(row)), index(int(row)));
}

void LiveList::removeRowNow(qsizetype row)
{
    if (m_loaded)
        beginRemoveRows({}, int(row), int(row));
    m_rows.erase(m_rows.begin() + row);
    shiftRows(row, -1);
    if (m_loaded)
        endRemoveRows();
}

void LiveList::applyChildAdded(const ChildSnapshot &child,
                               const std::optional<QString> &previousKey)
{
    if (rowOfKey(child.key()) >= 0) {
        applyChildMoved(child, previousKey);
        return;
    }
    insertRowAt(rowAfter(previousKey), child);
}

void LiveList::applyChildRemoved(const ChildSnapshot &child)
{
    const qsizetype row = rowOfKey(child.key());
    if (row < 0)
        return;
    m_rowOfKey.remove(child.key());
    --m_childCount;
    if (!m_loaded || m_removalDelay.count() <= 0) {
        removeRowNow(row);
        return;
    }
    // The removed snapshot is what the row shows while it leaves; a removal that carries no
    // value leaves the row as it was.
    m_rows[row]->leavingUntil =
        m_clock.nsecsElapsed() + std::chrono::nanoseconds(m_removalDelay).count();
    if (child.exists()) {
        replaceAt(row, child);
    } else {
        const QModelIndex i = index(int(row));
        Q_EMIT dataChanged(i, i, {LeavingRole});
    }
    if (!m_leaveTimer.isActive() || m_leaveTimer.remainingTimeAsDuration() > m_removalDelay)
        m_leaveTimer.start(m_removalDelay);
}

void LiveList::applyChildChanged(const ChildSnapshot &child)
{
    const qsizetype row = rowOfKey(child.key());
    if (row >= 0)
        replaceAt(row, child);
}

void LiveList::applyChildMoved(const ChildSnapshot &child,
                               const std::optional<QString> &previousKey)
{
    const qsizetype from = rowOfKey(child.key());
    if (from < 0 || (previousKey && *previousKey == child.key()))
        return;
    // Insertion point counted before the move, as beginMoveRows wants it.
    const qsizetype before = rowAfter(previousKey);
    if (before == from || before == from + 1) {
        replaceAt(from, child);
        return;
    }
    if (m_loaded)
        beginMoveRows({}, int(from), int(from), {}, int(before));
    const qsizetype to = before > from ? before - 1 : before;
    std::unique_ptr<Row> moving = std::move(m_rows[from]);
    m_rows.erase(m_rows.begin() + from);
    m_rows.insert(m_rows.begin() + to, std::move(moving));
    shiftRows(from, -1);
    shiftRows(to, 1);
    placeKey(child.key(), to);
    if (m_loaded)
        endMoveRows();
    replaceAt(to, child);
}

void LiveList::applyChildrenLoaded(const QList<ChildSnapshot> &children)
{
    if (!m_rows.empty()) {
        std::optional<QString> previousKey;
        for (const ChildSnapshot &child : children) {
            applyChildAdded(child, previousKey);
            previousKey = child.key();
        }
        return;
    }
    if (children.isEmpty())
        return;
    if (m_loaded)
        beginResetModel();
    m_rows.reserve(children.size());
    for (const ChildSnapshot &child : children)
        m_rows.push_back(makeRow(child));
    m_childCount = qsizetype(m_rows.size());
    // Indexed at the first look-up, so that showing the rows does not wait for it.
    m_indexed = false;
    if (m_loaded)
        endResetModel();
}

void LiveList::applyValue()
{
    if (m_loaded)
        return;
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
    const auto hasLeft = [now](const std::unique_ptr<Row> &row) {
        return row->leavingUntil >= 0 && row->leavingUntil <= now;
    };
    qint64 nextDeadline = -1;
    QList<std::pair<qsizetype, qsizetype>> runs; // first row, count
    for (qsizetype r = 0; r < qsizetype(m_rows.size()); ++r) {
        const qint64 until = m_rows[r]->leavingUntil;
        if (until < 0)
            continue;
        if (until > now) {
            nextDeadline = nextDeadline < 0 ? until : qMin(nextDeadline, until);
            continue;
        }
        if (!runs.isEmpty() && runs.last().first + runs.last().second == r)
            ++runs.last().second;
        else
            runs.append({r, 1});
    }

    if (runs.size() > kMaxSeparateRemovals) {
        beginResetModel();
        std::erase_if(m_rows, hasLeft);
        m_indexed = false;
        endResetModel();
    } else {
        for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
            beginRemoveRows({}, int(run->first), int(run->first + run->second - 1));
            m_rows.erase(m_rows.begin() + run->first, m_rows.begin() + run->first + run->second);
            shiftRows(run->first, -run->second);
            endRemoveRows();
        }
    }
    if (nextDeadline >= 0) {
        m_leaveTimer.start(std::chrono::ceil<std::chrono::milliseconds>(
            std::chrono::nanoseconds(nextDeadline - now)));
    }
}

int LiveList::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() || !m_loaded ? 0 : int(m_rows.size());
}

QVariant LiveList::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row &row = *m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case KeyRole:
        return row.snapshot.key();
    case SnapshotRole:
        return QVariant::fromValue(row.snapshot);
    case LeavingRole:
        return row.leavingUntil >= 0;
    case FoldedSearchTextRole:
        return row.foldedSearchText;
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
