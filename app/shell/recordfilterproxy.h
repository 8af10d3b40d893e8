#pragma once

#include "recordfilter.h"

#include <QPointer>
#include <QSortFilterProxyModel>

#include <functional>

class LiveList;

// The rows of a record list that its filter shows, in the source's order. Rows that do not match
// are left out altogether, so they take no room in a view.
//
// The source is normally a LiveList: when its search field is the filter's field the match runs
// on the folded text the list keeps, so a new search text over 100,000 rows costs one pass of
// plain text comparisons. Any other model is matched through its LiveList::SnapshotRole.
//
// Thread: GUI thread only.
class RecordFilterProxy final : public QSortFilterProxyModel {
    Q_OBJECT

public:
    explicit RecordFilterProxy(QObject *parent = nullptr);
    ~RecordFilterProxy() override;

    const RecordFilter &filter() const { return m_filter; }
    void setFilter(const RecordFilter &filter);

    void setSourceModel(QAbstractItemModel *sourceModel) override;

    // What assistive tools read for a row (Qt::AccessibleTextRole), also its tooltip, and its
    // description (Qt::AccessibleDescriptionRole): that text whole, then how to act on the row;
    // by default the source's answers.
    using Describe = std::function<QString(const ChildSnapshot &record)>;
    void setAccessibleText(Describe describe, const QString &actions);
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    RecordFilter m_filter;
    QPointer<LiveList> m_liveList;
    Describe m_describe;
    QString m_actions;
};
