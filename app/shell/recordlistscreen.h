#pragma once

#include "databaseclient.h"
#include "databaseref.h"
#include "recordlistmembers.h"
#include "screen.h"

#include <QPointer>

class LiveList;
class SearchableRecordList;
class Subscription;

// A screen that is one SearchableRecordList following one database location live: the title
// bar, the search box and the cards. The subscription is made with the screen and ends with it,
// so each arrival at the screen loads the location afresh and starts with an empty search.
//
// Errors on the subscription are logged; one that comes before the list has loaded is also shown
// in the list's status line until the list loads. Once loaded, the list keeps what it holds and
// the subscription recovers by itself. Without a database (no configuration, or none given) the
// list stays unloaded and says so, and whoever made the screen may feed liveList() by hand.
class RecordListScreen : public Screen {
    Q_OBJECT

public:
    ~RecordListScreen() override;

    const RecordListMembers &members() const { return m_members; }
    LiveList *liveList() const { return m_list; }
    SearchableRecordList *recordList() const { return m_recordList; }
    Subscription *subscription() const { return m_subscription; } // null without a database
    DatabaseClient *database() const { return m_database; }
    QString databaseProblem() const { return m_databaseProblem; } // why there is no database

protected:
    RecordListScreen(const RecordListMembers &members, DatabaseClient *database,
                     QWidget *parent = nullptr);

    const DatabaseRef &listRef() const { return m_listRef; }

private:
    RecordListMembers m_members;
    QPointer<DatabaseClient> m_database;
    QString m_databaseProblem;
    DatabaseRef m_listRef;
    LiveList *m_list;
    SearchableRecordList *m_recordList;
    Subscription *m_subscription = nullptr;
};
