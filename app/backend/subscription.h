#pragma once

#include "childentry.h"
#include "childsnapshot.h"
#include "databaseerror.h"
#include "databaseref.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

class LocationStream;

// A listener on one database location, with the events of Firebase's own clients: childAdded,
// childRemoved, childChanged and childMoved for the location's direct children, and value for
// the whole location once it has been read and again after every change. The events of one
// change come removed, added, moved, changed, then value, each kind in the database's default
// key order; previousKey is the key of the sibling now before the child, none when it is first.
//
// Listening starts in the next turn of the event loop, so connect the signals right after
// construction. If the location's data is known by then (another subscription of the same
// client reads it), the subscription gets a childAdded for each child in order and then value;
// otherwise it gets the same once the data arrives. All subscriptions of a DatabaseClient on
// one location share one event stream (LocationStream); the last one to go closes it.
//
// An error (a refused read, a lost connection, a server restart) is reported on error() and the
// subscription stays: the stream reconnects by itself and reports only what changed meanwhile.
// A refused read is retried once the account's token changes. connectionState() tells a screen
// what the data it holds is worth: still loading, live, the last known while the connection is
// being restored, or refused by the server.
//
// Destroying the subscription or calling cancel() ends it; nothing is emitted after that.
//
// Thread: create and use on the GUI thread, the thread of its DatabaseClient; the signals are
// emitted there.
class Subscription final : public QObject {
    Q_OBJECT

public:
    enum class ConnectionState {
        Loading,      // the location's data has not arrived yet
        Live,         // the data follows the database
        Reconnecting, // the connection failed; the last data stays and it is being reopened
        Refused,      // the server refused or stopped the read (read access lost, signed out);
                      // it is tried again only once the account's token changes
    };
    Q_ENUM(ConnectionState)

    explicit Subscription(const DatabaseRef &ref, QObject *parent = nullptr);
    ~Subscription() override;

    const DatabaseRef &ref() const { return m_ref; }

    // Whether value() carries the whole value of the location (the default) or only its key.
    // Handing it out costs nothing, but while a listener keeps it, the next change first copies
    // the location's children (some 30 ms at 100,000), so a listener that follows the child
    // events should turn it off.
    void setValueIncluded(bool included) { m_valueIncluded = included; }
    bool valueIncluded() const { return m_valueIncluded; }

    // Whether the children known when this subscription first learns the location's data come
    // as one childrenLoaded() instead of a childAdded each (off by default). Set it before
    // listening starts.
    void setChildrenBatched(bool batched) { m_childrenBatched = batched; }
    bool childrenBatched() const { return m_childrenBatched; }

    // Until cancel() or destruction; also while the stream reconnects.
    bool isActive() const { return !m_cancelled; }
    void cancel();

    ConnectionState connectionState() const { return m_connectionState; }

Q_SIGNALS:
    void childAdded(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    void childRemoved(const ChildSnapshot &child);
    void childChanged(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    // Never raised in key order, which is the only order these streams use; here so that
    // listeners can be written against the full set of events.
    void childMoved(const ChildSnapshot &child, const std::optional<QString> &previousKey);
    // With setChildrenBatched(true): in place of the first childAdded events, every child the
    // location held then, in key order, each as its JSON text (ChildSnapshot::fromJson reads
    // one). The list is the cache's own, shared: a location of a million children is handed
    // over without making a snapshot of each. value() follows as usual.
    void childrenLoaded(const ChildEntries &children);
    // The location under its own key ("" at the root): its whole value, or null when the
    // location is empty or valueIncluded() is false.
    void value(const ChildSnapshot &location);
    void error(DatabaseError error, const QString &message);
    // Emitted on every change of connectionState(), after the events of the data it brought.
    void connectionStateChanged(Subscription::ConnectionState state);

private:
    friend class LocationStream;
    void start();
    void setConnectionState(ConnectionState state);

    DatabaseRef m_ref;
    QPointer<LocationStream> m_stream;
    bool m_valueIncluded = true;
    bool m_childrenBatched = false;
    bool m_cancelled = false;
    ConnectionState m_connectionState = ConnectionState::Loading;
};
