#pragma once

#include "databaseclient.h"
#include "databaseref.h"
#include "recordlistmembers.h"
#include "screen.h"
#include "subscription.h"

#include <QPointer>
#include <QTimer>

class ConnectionBadge;
class LiveList;
class SearchableRecordList;

// A screen that is one SearchableRecordList following one database location live: the title
// bar, the search box and the cards. The subscription is made with the screen and ends with it,
// so each arrival at the screen loads the location afresh and starts with an empty search.
//
// Errors on the subscription are logged. The connection's state shows in a badge above the list
// (loading, live, offline and reconnecting, stopped by the server), and the two bad ones also in
// the list's status line, with what they mean for the rows shown: a list that lost its
// connection keeps the last data it had and recovers by itself. Without a database (no
// configuration, or none given) the list stays unloaded and says so, and whoever made the screen
// may feed liveList() by hand.
class RecordListScreen : public Screen {
    Q_OBJECT

public:
    // A first load that has had no answer for this long says that it waits for the server.
    static constexpr int WaitingNoticeAfterMs = 10000;

    ~RecordListScreen() override;

    const RecordListMembers &members() const { return m_members; }
    LiveList *liveList() const { return m_list; }
    SearchableRecordList *recordList() const { return m_recordList; }
    ConnectionBadge *connectionBadge() const { return m_badge; }
    Subscription *subscription() const { return m_subscription; } // null without a database
    DatabaseClient *database() const { return m_database; }
    QString databaseProblem() const { return m_databaseProblem; } // why there is no database

    // Shows the connection's state in the badge and, when it is bad, in the list's status line
    // (problem says what went wrong). The subscription drives it; whoever feeds liveList() by
    // hand may too.
    void showConnectionState(Subscription::ConnectionState state, const QString &problem = {});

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
    ConnectionBadge *m_badge;
    QString m_lastError; // the last failure's message, for the user
    Subscription::ConnectionState m_state = Subscription::ConnectionState::Loading;
    QTimer m_waitingTimer;
    bool m_waited = false; // WaitingNoticeAfterMs have passed
};
