#pragma once

#include "databaseref.h"
#include "recordlistscreen.h"

class ChildSnapshot;

// The administrator's list of every toll-gate charge entry, live, filtered by city and showing
// everything while the search is empty. Each card deletes its entry at once, without asking, or
// opens it in the edit form, which comes back to a new list of this kind after the edit.
//
// Entries are addressed by their key, never by the text of their id field, so an entry whose id
// is missing or differs from its key can still be deleted and edited. A deleted card leaves when
// the database reports the removal; a removal that fails leaves the card and says why.
class DeleteToolGate final : public RecordListScreen {
    Q_OBJECT

public:
    // Follows the application's database.
    explicit DeleteToolGate(QWidget *parent = nullptr);
    // Follows database; with none, the list stays empty until fed by hand and deleting fails.
    explicit DeleteToolGate(DatabaseClient *database, QWidget *parent = nullptr);

    // Every charge, with delete and edit on each card; the client's look-up of charges shows
    // the same cards.
    static RecordListMembers listMembers();

    void deleteEntry(const QString &key);
    void editEntry(const QString &key, const ChildSnapshot &record);

private:
    DatabaseRef m_entriesRef; // where removals go
};
