#pragma once

#include "childsnapshot.h"

#include <QAbstractListModel>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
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
// previous key is just above a leaving row goes above it. Keys are found through an index rather
// than by walking the rows, which keeps single events cheap with 100,000 rows.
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
    const ChildSnapshot &snapshotAt(int row) const { return m_rows[row]->snapshot; }
    const QString &foldedSearchTextAt(int row) const { return m_rows[row]->foldedSearchText; }
    bool isLeavingAt(int row) const { return m_rows[row]->leavingUntil >= 0; }

    void applyChildAdded(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    void applyChildRemoved(const ChildSnapshot &child);
    void applyChildChanged(const ChildSnapshot &child);
    void applyChildMoved(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    // Many children at once, in order: the same as adding each after the one before it (the
    // first one first), but a list that holds nothing yet takes them in one step.
    void applyChildrenLoaded(const QList<ChildSnapshot> &children);
    void applyValue();

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void loadedChanged(bool loaded);

private:
    struct Row {
        ChildSnapshot snapshot;
        QString foldedSearchText;
        qint64 leavingUntil = -1; // nanoseconds on m_clock; -1 while the row is a child
    };
    // Rows inserted at row `at` (count > 0) or -count rows removed from row `at` (count < 0).
    struct Shift {
        qsizetype at;
        qsizetype count;
    };
    // Where a child was: its row once the first `shifts` entries of m_shifts had happened.
    struct Place {
        qsizetype row;
        qsizetype shifts;
    };

    std::unique_ptr<Row> makeRow(const ChildSnapshot &child) const;
    qsizetype rowOfKey(const QString &key);
    qsizetype rowAfter(const std::optional<QString> &previousKey);
    bool isChildRow(qsizetype row, const QString &key) const;
    void placeKey(const QString &key, qsizetype row);
    void shiftRows(qsizetype at, qsizetype count);
    void rebuildIndex();
    void insertRowAt(qsizetype row, const ChildSnapshot &child);
    void replaceAt(qsizetype row, const ChildSnapshot &child);
    void removeRowNow(qsizetype row);
    void removeLeavingRows();

    QStringList m_fields;
    QString m_searchField;
    std::chrono::milliseconds m_removalDelay{300};
    bool m_loaded = false;

    // Children and leaving rows, in the order shown; each row on the heap, so that inserting
    // into 100,000 rows moves pointers only.
    std::vector<std::unique_ptr<Row>> m_rows;
    qsizetype m_childCount = 0;

    // The row of every child, found without walking the rows. Rather than renumbering every
    // entry below an inserted or removed row, the index notes the shift and applies the shifts
    // an entry has not seen when it is read; after a few hundred shifts it is built again.
    QHash<QString, Place> m_rowOfKey;
    QList<Shift> m_shifts;
    bool m_indexed = false;

    QElapsedTimer m_clock;
    QTimer m_leaveTimer;
};
