/*
 * Shows the source rows that pass a RecordFilter, in source order. m_shown holds the mapping:
 * which source rows exist, which of them are shown and at what proxy row. Each source signal
 * updates it and is passed on as an insertion, removal, layout change or reset, while a new filter
 * computes the matching rows afresh and swaps them in with one layout change. The mapping has to
 * count the same rows as the source, so rows that are not shown are entered, moved and dropped in
 * it as well.
 */
#include "recordfilterproxy.h"

#include "livelist.h"
#include "textsearch.h"

namespace {

// A change of more source rows than this at once is matched as a new search would be.
constexpr int kMaxRowsMatchedSingly = 1024;

} // namespace

RecordFilterProxy::RecordFilterProxy(QObject *parent)
    : QAbstractProxyModel(parent)
{
}

RecordFilterProxy::~RecordFilterProxy() = default;

bool RecordFilterProxy::showsAll() const
{
    return m_filter.text().isEmpty() &&
           m_filter.emptySearch() == RecordFilter::EmptySearch::ShowAll;
}

// The source's folded texts can stand in for the records only if they were made from the very
// field the filter searches.
bool RecordFilterProxy::scansFoldedTexts() const
{
    return m_liveList && !m_liveList->searchField().isEmpty() &&
           m_liveList->searchField() == m_filter.field();
}

// An empty text decides for all rows alike. Otherwise the quickest way open is taken: the list's
// folded text, then its snapshot, then the snapshot role of a source that is no LiveList.
bool RecordFilterProxy::matchesRow(int sourceRow) const
{
    if (m_filter.text().isEmpty())
        return showsAll();
    if (scansFoldedTexts())
        return TextSearch::find(m_liveList->foldedSearchTextAt(sourceRow), m_foldedText) >= 0;
    if (m_liveList)
        return m_filter.matches(m_liveList->snapshotAt(sourceRow));
    const QModelIndex index = sourceModel()->index(sourceRow, 0);
    return m_filter.matches(index.data(LiveList::SnapshotRole).value<ChildSnapshot>());
}

// Returns source row numbers. With narrowing, only the rows in m_shown are tested, so it must
// still hold the result of the previous filter.
std::vector<int> RecordFilterProxy::matchingRows(bool narrowing) const
{
    const int rows = sourceModel() ? sourceModel()->rowCount() : 0;
    std::vector<int> matching;
    if (rows == 0 || (m_filter.text().isEmpty() && !showsAll()))
        return matching;
    if (showsAll()) {
        matching.resize(size_t(rows));
        for (int row = 0; row < rows; ++row)
            matching[size_t(row)] = row;
        return matching;
    }
    const std::vector<int> among = narrowing ? m_shown.sourceRows() : std::vector<int>();
    if (scansFoldedTexts())
        return m_liveList->rowsContaining(m_foldedText, narrowing ? &among : nullptr);
    if (narrowing) {
        for (const int row : among) {
            if (matchesRow(row))
                matching.push_back(row);
        }
    } else {
        for (int row = 0; row < rows; ++row) {
            if (matchesRow(row))
                matching.push_back(row);
        }
    }
    return matching;
}

void RecordFilterProxy::setFilter(const RecordFilter &filter)
{
    if (filter == m_filter)
        return;
    // Going from "an" to "ann" narrows, and only the rows shown are tested again. Going from "ann"
    // to "an", from or to an empty text, or to another field can bring hidden rows back and needs
    // a full pass.
    const QByteArray folded = RecordFilter::fold(filter.text()).toUtf8();
    // Every row that holds the new text holds the old one, which the rows shown now are
    // exactly: they follow the source's changes as they come.
    const bool narrowing = filter.field() == m_filter.field() && !m_foldedText.isEmpty() &&
                           !filter.text().isEmpty() && folded.contains(m_foldedText);
    // matchingRows() reads the filter and its folded text, so both are replaced before refilter();
    // m_shown is left as it was, for narrowing to read.
    m_filter = filter;
    m_foldedText = folded;
    refilter(narrowing);
}

void RecordFilterProxy::refilter(bool narrowing)
{
    // Has to run before m_shown is reset below, because narrowing starts from the rows it holds.
    const std::vector<int> rows = matchingRows(narrowing);
    // One change of layout rather than a run of removals and insertions, each of which would
    // cost the view a pass over its rows.
    Q_EMIT layoutAboutToBeChanged();
    const QModelIndexList from = persistentIndexList();
    // Persistent indexes, such as a view's selection, are carried over by source row. With source
    // rows 2, 5 and 7 shown, proxy row 1 stands for source row 5; if the new filter shows 5 and 7,
    // the index moves to proxy row 0, and if it shows 2 and 7, it becomes invalid.
    std::vector<int> sourceRows;
    sourceRows.reserve(size_t(from.size()));
    for (const QModelIndex &index : from)
        sourceRows.push_back(index.isValid() ? m_shown.sourceRow(index.row()) : -1);
    m_shown.reset(sourceModel() ? sourceModel()->rowCount() : 0, rows);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype i = 0; i < from.size(); ++i) {
        const int row = sourceRows[size_t(i)] < 0 ? -1 : m_shown.shownRow(sourceRows[size_t(i)]);
        to.append(row < 0 ? QModelIndex() : index(row, from.at(i).column()));
    }
    changePersistentIndexList(from, to);
    Q_EMIT layoutChanged();
}

void RecordFilterProxy::setSourceModel(QAbstractItemModel *source)
{
    beginResetModel();
    // Without this, a former source would go on changing the mapping that now belongs to another
    // model.
    for (const QMetaObject::Connection &connection : std::as_const(m_connections))
        disconnect(connection);
    m_connections.clear();
    QAbstractProxyModel::setSourceModel(source);
    // Null for any other kind of model, which sends matchesRow() through the snapshot role
    // instead.
    m_liveList = qobject_cast<LiveList *>(source);
    if (source) {
        using M = QAbstractItemModel;
        m_connections = {
            connect(source, &M::rowsInserted, this, &RecordFilterProxy::sourceRowsInserted),
            connect(source, &M::rowsAboutToBeRemoved, this,
                    &RecordFilterProxy::sourceRowsAboutToBeRemoved),
            connect(source, &M::rowsRemoved, this, &RecordFilterProxy::sourceRowsRemoved),
            connect(source, &M::rowsAboutToBeMoved, this,
                    [this](const QModelIndex &parent, int first, int last) {
                        sourceRowsAboutToBeMoved(parent, first, last);
                    }),
            connect(source, &M::rowsMoved, this, &RecordFilterProxy::sourceRowsMoved),
            connect(source, &M::dataChanged, this, &RecordFilterProxy::sourceDataChanged),
            connect(source, &M::modelAboutToBeReset, this,
                    &RecordFilterProxy::sourceAboutToBeReset),
            connect(source, &M::modelReset, this, &RecordFilterProxy::sourceReset),
            // Not sent by a LiveList; taken as a reset.
            connect(source, &M::layoutAboutToBeChanged, this,
                    &RecordFilterProxy::sourceAboutToBeReset),
            connect(source, &M::layoutChanged, this, &RecordFilterProxy::sourceReset),
            connect(source, &QObject::destroyed, this,
                    [this] {
                        // With its source gone, the proxy is left with no rows, as rowCount()
                        // answers from m_shown alone.
                        beginResetModel();
                        m_shown.reset(0, {});
                        endResetModel();
                    }),
        };
    }
    // Matching needs the new source and m_liveList in place, so it comes last, just before the
    // reset ends.
    m_shown.reset(source ? source->rowCount() : 0, matchingRows(false));
    endResetModel();
}

void RecordFilterProxy::sourceRowsInserted(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // All the new source rows are entered first, so that the row numbers used below agree with the
    // source.
    m_shown.insertSource(first, last - first + 1);
    for (int row = first; row <= last; ++row) {
        if (!matchesRow(row))
            continue;
        // The proxy row is the number of shown rows before this one. If source rows 1, 3 and 8 are
        // shown and row 5 matches, it goes in at proxy row 2. Each row is announced by itself,
        // since matching rows need not be neighbours in the source.
        const int at = m_shown.shownBefore(row);
        beginInsertRows({}, at, at);
        m_shown.show(row);
        endInsertRows();
    }
}

void RecordFilterProxy::sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last)
{
    if (parent.isValid())
        return;
    // Rows shown within a source range are always neighbours in the proxy, so one removal covers
    // them. With 1, 3 and 8 shown, removing source rows 2 to 8 gives begin 1 and end 3, that is
    // proxy rows 1 and 2.
    const int begin = m_shown.shownBefore(first);
    const int end = m_shown.shownBefore(last + 1);
    if (end == begin)
        return;
    beginRemoveRows({}, begin, end - 1);
    // The rows are hidden while the source still has them, so an index mapped during the removal
    // finds its record. Their numbers stay in the mapping until sourceRowsRemoved() takes them
    // out.
    for (int row = first; row <= last; ++row)
        m_shown.hide(row);
    endRemoveRows();
}

void RecordFilterProxy::sourceRowsRemoved(const QModelIndex &parent, int first, int last)
{
    if (!parent.isValid())
        m_shown.removeSource(first, last - first + 1);
}

void RecordFilterProxy::sourceRowsAboutToBeMoved(const QModelIndex &parent, int first, int last)
{
    m_moveReported = false;
    if (parent.isValid() || m_shown.shownBefore(first) == m_shown.shownBefore(last + 1))
        return; // none of them is shown: the rows shown keep their order
    // Tells sourceRowsMoved() that a layout change has been opened and must be closed.
    m_moveReported = true;
    Q_EMIT layoutAboutToBeChanged();
    m_movingFrom = persistentIndexList();
    m_movingSource.clear();
    // The source keeps these persistent indexes on their records while it moves the rows, so
    // afterwards they lead to the new places.
    for (const QModelIndex &index : std::as_const(m_movingFrom))
        m_movingSource.append(mapToSource(index));
}

void RecordFilterProxy::sourceRowsMoved(const QModelIndex &parent, int first, int last,
                                        const QModelIndex &, int destination)
{
    if (parent.isValid())
        return;
    const int count = last - first + 1;
    // A move changes no record, so the filter is not run again; what was shown before is shown
    // after. The flags are read before removeSource() drops these rows.
    std::vector<bool> shown;
    for (int row = first; row <= last; ++row) {
        shown.push_back(m_shown.isShown(row));
        m_shown.hide(row);
    }
    m_shown.removeSource(first, count);
    // The destination is counted with the moved rows still in place. Moving rows 2 and 3 before
    // row 6 puts them at 6 - 2 = 4 once they are taken out; a destination of 0 needs no
    // correction.
    const int to = destination > first ? destination - count : destination;
    m_shown.insertSource(to, count);
    for (int i = 0; i < count; ++i) {
        if (shown[size_t(i)])
            m_shown.show(to + i);
    }
    // Even when no shown row moved, the mapping above had to be renumbered; only the signals are
    // left out.
    if (!m_moveReported)
        return;
    m_moveReported = false;
    QModelIndexList now;
    // mapFromSource() reads m_shown, so this has to wait until the rows stand at their new places.
    for (const QPersistentModelIndex &source : std::as_const(m_movingSource))
        now.append(mapFromSource(source));
    changePersistentIndexList(m_movingFrom, now);
    m_movingFrom.clear();
    m_movingSource.clear();
    Q_EMIT layoutChanged();
}

void RecordFilterProxy::sourceDataChanged(const QModelIndex &topLeft,
                                          const QModelIndex &bottomRight, const QList<int> &roles)
{
    if (!topLeft.isValid() || topLeft.parent().isValid())
        return;
    // The difference is one less than the number of rows, so a change of 1025 rows or more is
    // matched in bulk.
    if (bottomRight.row() - topLeft.row() >= kMaxRowsMatchedSingly) {
        refilter(false);
        return;
    }
    for (int row = topLeft.row(); row <= bottomRight.row(); ++row) {
        const bool matches = matchesRow(row);
        // Looked up afresh for each row, because showing or hiding an earlier one shifts the proxy
        // rows after it. A row that neither was shown nor matches now is passed over without a
        // signal.
        const int shown = m_shown.shownRow(row);
        if (matches && shown < 0) {
            const int at = m_shown.shownBefore(row);
            beginInsertRows({}, at, at);
            m_shown.show(row);
            endInsertRows();
        } else if (!matches && shown >= 0) {
            beginRemoveRows({}, shown, shown);
            m_shown.hide(row);
            endRemoveRows();
        } else if (matches) {
            Q_EMIT dataChanged(index(shown, topLeft.column()), index(shown, bottomRight.column()),
                               roles);
        }
    }
}

void RecordFilterProxy::sourceAboutToBeReset()
{
    beginResetModel();
}

void RecordFilterProxy::sourceReset()
{
    // Also ends a layout change of the source, which sourceAboutToBeReset() opened in the same
    // way; the two calls have to come in pairs.
    m_shown.reset(sourceModel() ? sourceModel()->rowCount() : 0, matchingRows(false));
    endResetModel();
}

void RecordFilterProxy::setAccessibleText(Describe describe, const QString &actions)
{
    m_describe = std::move(describe);
    m_actions = actions;
}

QVariant RecordFilterProxy::data(const QModelIndex &index, int role) const
{
    if (m_describe && (role == Qt::AccessibleTextRole || role == Qt::ToolTipRole ||
                       role == Qt::AccessibleDescriptionRole)) {
        // A card cuts what does not fit; its tooltip and description hold it whole.
        const QString text = m_describe(index.data(LiveList::SnapshotRole).value<ChildSnapshot>());
        if (role != Qt::AccessibleDescriptionRole || m_actions.isEmpty())
            return text;
        return text + QLatin1Char('\n') + m_actions;
    }
    // Without a describing function the actions alone make up the description, in place of the
    // source's own.
    if (role == Qt::AccessibleDescriptionRole && !m_actions.isEmpty())
        return m_actions;
    return QAbstractProxyModel::data(index, role);
}

QModelIndex RecordFilterProxy::index(int row, int column, const QModelIndex &parent) const
{
    // Also refuses rows past the shown ones, so a source row number used by mistake gives an
    // invalid index when it is out of range.
    if (parent.isValid() || row < 0 || row >= m_shown.count() || column < 0 ||
        column >= columnCount())
        return {};
    return createIndex(row, column);
}

QModelIndex RecordFilterProxy::parent(const QModelIndex &) const
{
    return {};
}

int RecordFilterProxy::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_shown.count();
}

int RecordFilterProxy::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

bool RecordFilterProxy::hasChildren(const QModelIndex &parent) const
{
    return !parent.isValid() && rowCount() > 0;
}

QModelIndex RecordFilterProxy::sibling(int row, int column, const QModelIndex &) const
{
    // The list is flat: all its indexes have the same invalid parent, so the index given does not
    // matter.
    return index(row, column);
}

QModelIndex RecordFilterProxy::mapToSource(const QModelIndex &proxyIndex) const
{
    // An index kept from before a filter change may lie past the rows now shown; it maps to
    // nothing rather than reaching beyond the mapping.
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= m_shown.count())
        return {};
    return sourceModel()->index(m_shown.sourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex RecordFilterProxy::mapFromSource(const QModelIndex &sourceIndex) const
{
    if (!sourceIndex.isValid() || sourceIndex.parent().isValid())
        return {};
    // A source row that the filter hides has no proxy row, and its index comes back invalid;
    // callers have to expect that.
    const int row = m_shown.shownRow(sourceIndex.row());
    return row < 0 ? QModelIndex() : index(row, sourceIndex.column());
}
