#pragma once

#include "childentry.h"
#include "childsnapshot.h"
#include "livelistrows.h"

#include <QAbstractListModel>
#include <QByteArrayView>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <optional>
#include <set>
#include <vector>

// The children of one database location, in the order its child events give them, as a list
// model. The mutators are named for the event they apply and are meant to be connected to a
// subscription on the location; the model itself knows nothing of the network.
//
// Until the first value event (applyValue) the model gathers children but shows no rows; that
// event shows everything gathered at once. From then on every change is reported with balanced
// begin/end signals. A removed child's row stays for removalDelay() (300 ms) with
// LeavingRole true, drawn from the removed snapshot like any other row, and then goes.
//
// Positions: a child goes right after the row of its previous key, or first when it has none.
// Rows that are leaving are not children any more: no event refers to them, and a new child whose
// previous key is just above a leaving row goes above it. The rows are kept in pieces of a few
// hundred (LiveListRows) with an index of which piece holds each key, so a single event costs
// about the same with a million rows as with a hundred.
//
// The folded texts of the search field lie in the pieces one after another, where rowsContaining()
// scans them for a search text.
//
// Events that the database does not send are tolerated: removing, changing or moving an unknown
// key does nothing, a previous key that is not held puts the child last, and adding a key that is
// already held moves and replaces it.
//
// Thread: GUI thread only.
class LiveList final : public QAbstractListModel {
    Q_OBJECT

public:
    enum Role {
        KeyRole = Qt::UserRole + 1, // QString; also the DisplayRole
        SnapshotRole,               // ChildSnapshot
        LeavingRole,                // bool: removed, and shown for a moment longer
        FoldedSearchTextRole,       // QString: the search field's text, folded for searching
        // Plus the field's index in fields(): that field's text, "null" when it is missing.
        FieldTextRole = Qt::UserRole + 100,
    };

    explicit LiveList(const QStringList &fields = {}, QObject *parent = nullptr);
    ~LiveList() override;

    const QStringList &fields() const { return m_fields; }
    // FieldTextRole + the field's index, or -1 when the field is not one of fields().
    int fieldRole(const QString &field) const;

    // The field whose folded text (RecordFilter::fold) every row keeps ready, so that filtering
    // many rows does not parse and lower-case each record again.
    const QString &searchField() const { return m_searchField; }
    void setSearchField(const QString &field);

    std::chrono::milliseconds removalDelay() const { return m_removalDelay; }
    void setRemovalDelay(std::chrono::milliseconds delay) { m_removalDelay = delay; }

    bool isLoaded() const { return m_loaded; }
    // The children as the events left them, shown or not, without leaving rows.
    QList<ChildSnapshot> children() const;
    qsizetype childCount() const { return m_childCount; }

    // The rows as shown once loaded, leaving rows included; quick access for filters.
    const ChildSnapshot &snapshotAt(int row) const { return m_rows.at(row).snapshot; }
    // The search field's text folded (RecordFilter::fold), as UTF-8.
    QByteArrayView foldedSearchTextAt(int row) const { return m_rows.foldedAt(row); }
    bool isLeavingAt(int row) const { return m_rows.at(row).leavingUntil >= 0; }
    // The rows, leaving ones included, whose folded search text contains foldedText (UTF-8, not
    // empty), in order; only among the given rows (in order) when among is not null.
    std::vector<int> rowsContaining(QByteArrayView foldedText,
                                    const std::vector<int> *among = nullptr) const
    {
        return m_rows.find(foldedText, among);
    }

    void applyChildAdded(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    void applyChildRemoved(const ChildSnapshot &child);
    void applyChildChanged(const ChildSnapshot &child);
    void applyChildMoved(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    // Many children at once, in order: the same as adding each after the one before it (the
    // first one first), but a list that holds nothing yet takes them in one step.
    void applyChildrenLoaded(const QList<ChildSnapshot> &children);
    // The same for children as their JSON text (Subscription::childrenLoaded).
    void applyChildrenLoaded(const ChildEntries &children);
    void applyValue();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void loadedChanged(bool loaded);

private:
    using Row = LiveListRows::Row;

    QByteArray foldedOf(const ChildSnapshot &child) const;
    // The same into buffer, whose room is kept for the next row.
    void fold(const ChildSnapshot &child, QByteArray &buffer) const;
    template <typename Children, typename SnapshotOf>
    void loadChildren(const Children &children, SnapshotOf snapshotOf);
    qsizetype rowAfter(const std::optional<QString> &previousKey);
    void insertRowAt(qsizetype row, const ChildSnapshot &child);
    void replaceAt(qsizetype row, const ChildSnapshot &child);
    void removeRowNow(qsizetype row);
    void removeLeavingRows();

    QStringList m_fields;
    QString m_searchField;
    QByteArray m_searchFieldUtf8;
    std::chrono::milliseconds m_removalDelay{300};
    bool m_loaded = false;

    // Children and leaving rows, in the order shown.
    LiveListRows m_rows;
    qsizetype m_childCount = 0;
    std::set<qint64> m_deadlines; // of the leaving rows, each distinct

    QElapsedTimer m_clock;
    QTimer m_leaveTimer;
};
