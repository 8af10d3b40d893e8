#include "recordfilterproxy.h"

#include "livelist.h"

RecordFilterProxy::RecordFilterProxy(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

RecordFilterProxy::~RecordFilterProxy() = default;

void RecordFilterProxy::setFilter(const RecordFilter &filter)
{
    if (filter == m_filter)
        return;
    m_filter = filter;
    // Not invalidateRowsFilter(): it reports each run of rows that comes or goes on its own, and
    // QSortFilterProxyModel renumbers all its rows for every run, so a search that changes many
    // scattered rows grows with the square of the list (1.5 s for 30,000 rows). invalidate()
    // reports one layout change and filters every row once, when the view next asks.
    invalidate();
}

void RecordFilterProxy::setSourceModel(QAbstractItemModel *sourceModel)
{
    m_liveList = qobject_cast<LiveList *>(sourceModel);
    QSortFilterProxyModel::setSourceModel(sourceModel);
}

bool RecordFilterProxy::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (m_filter.text().isEmpty())
        return m_filter.emptySearch() == RecordFilter::EmptySearch::ShowAll;
    if (m_liveList && m_liveList->searchField() == m_filter.field())
        return m_filter.matchesFolded(m_liveList->foldedSearchTextAt(sourceRow));
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    return m_filter.matches(index.data(LiveList::SnapshotRole).value<ChildSnapshot>());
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
    if (role == Qt::AccessibleDescriptionRole && !m_actions.isEmpty())
        return m_actions;
    return QSortFilterProxyModel::data(index, role);
}
