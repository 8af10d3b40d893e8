#pragma once

#include "recordfilter.h"
#include "shownrows.h"

#include <QAbstractProxyModel>
#include <QPersistentModelIndex>
#include <QPointer>

#include <functional>
#include <vector>

class LiveList;

// The rows of a record list that its filter shows, in the source's order. Rows that do not match
// are left out altogether, so they take no room in a view.
//
// The source is normally a LiveList: when its search field is the filter's field, a new search
// text scans the folded texts the list keeps in a few contiguous buffers, and a text that only
// narrows the one before (one more letter typed) is looked for among the rows shown already.
// Any other source, or another field, is matched row by row through LiveList::SnapshotRole.
//
// The source's changes are followed as they come: a row added, changed or removed is matched on
// its own and reported as one row inserted, changed or removed, at a cost that does not grow with
// the list (ShownRows). A move of a shown row, and a new search text, are reported as a change
// of layout, as QSortFilterProxyModel reports them; a source reset as a reset.
//
// Thread: GUI thread only.
class RecordFilterProxy final : public QAbstractProxyModel {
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

    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    bool hasChildren(const QModelIndex &parent = {}) const override;
    QModelIndex sibling(int row, int column, const QModelIndex &index) const override;
    QModelIndex mapToSource(const QModelIndex &proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex &sourceIndex) const override;

private:
    bool showsAll() const;
    bool scansFoldedTexts() const;
    bool matchesRow(int sourceRow) const;
    // The source rows the filter shows, in order; among the rows shown now when narrowing.
    std::vector<int> matchingRows(bool narrowing) const;
    void refilter(bool narrowing);
    void sourceRowsInserted(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex &parent, int first, int last);
    void sourceRowsAboutToBeMoved(const QModelIndex &parent, int first, int last);
    void sourceRowsMoved(const QModelIndex &parent, int first, int last, const QModelIndex &,
                         int destination);
    void sourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                           const QList<int> &roles);
    void sourceAboutToBeReset();
    void sourceReset();

    RecordFilter m_filter;
    QByteArray m_foldedText; // the filter's text, folded, as UTF-8
    QPointer<LiveList> m_liveList;
    ShownRows m_shown;
    QList<QMetaObject::Connection> m_connections;
    // Across a move of shown rows: the persistent rows, as the source's rows.
    QModelIndexList m_movingFrom;
    QList<QPersistentModelIndex> m_movingSource;
    bool m_moveReported = false;
    Describe m_describe;
    QString m_actions;
};
