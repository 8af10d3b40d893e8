#pragma once

#include "databaseref.h"
#include "databaseresult.h"
#include "resttransport.h"

#include <QByteArray>
#include <QJsonValue>
#include <QObject>
#include <QString>

#include <functional>

class AuthClient;
class BackendEndpoints;

// The Firebase Realtime Database of the app, over its REST interface, as the signed-in account
// of an AuthClient. Writes use their own connection pool, separate from the event streams', so
// an open stream never delays a write; they ask the server not to echo the data back.
//
// Thread: create and use on the GUI thread; every callback arrives on it.
class DatabaseClient final : public QObject {
    Q_OBJECT

public:
    explicit DatabaseClient(AuthClient *auth, QObject *parent = nullptr);

    // The database of the default AuthClient (see AuthClient::instance()), or nullptr with
    // error set while that does not exist.
    static DatabaseClient *instance(QString *error = nullptr);

    DatabaseRef root();
    DatabaseRef ref(const QString &name); // a top-level location

    AuthClient *auth() const { return m_auth; }
    const BackendEndpoints &endpoints() const;

    void setTransferTimeout(int milliseconds) { m_transport.setTransferTimeout(milliseconds); }

    // Reads the value at ref once (null when there is none). done runs exactly once, unless
    // context is destroyed first.
    using ReadDone = std::function<void(const DatabaseResult &, const QJsonValue &)>;
    void readOnce(const DatabaseRef &ref, QObject *context, ReadDone done);

Q_SIGNALS:
    // A write whose callback heard DatabaseError::Timeout was answered after all: result says
    // how it ended (saved, or refused and why). Whoever told the user "maybe saved" tells them.
    void lateAnswer(const DatabaseResult &result);

private:
    friend class DatabaseRef;
    using Finish = std::function<void(DatabaseError, const QString &)>;

    // verb is PUT, PATCH or DELETE; body is sent as JSON unless verb is DELETE. multiPath: the
    // body's keys are paths (a multi-path PATCH), checked already; their values are checked.
    void write(const DatabaseRef &ref, const QByteArray &verb, const QJsonValue &body,
               QObject *context, DatabaseDone done, bool multiPath = false);
    // Every HTTP answer says the server is there (StreamRegistry::serverAnswered()).
    void noteAnswer(const RestReply &reply);
    // Sends a checked write with a valid token, or with a newly refreshed one.
    void send(const QByteArray &verb, const QStringList &path, const QByteArray &json,
              bool refreshFirst, const Finish &finish);

    AuthClient *m_auth;
    RestTransport m_transport;
};
