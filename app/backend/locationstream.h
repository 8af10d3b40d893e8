#pragma once

#include "childcache.h"
#include "childevent.h"
#include "childsnapshot.h"
#include "databaseerror.h"
#include "reconnectbackoff.h"
#include "streammessage.h"
#include "subscription.h"

#include <QElapsedTimer>
#include <QList>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class StreamConnection;
class StreamRegistry;
struct TokenResult;

// The live feed of one database location for the subscriptions of one DatabaseClient: one event
// stream, the location's cache, and the subscriptions it serves. Writes arriving on the stream
// are applied to the cache and turned into child events (ChildEventGenerator) for every
// subscription, in the order they attached.
//
// The stream stays open while any subscription is attached, whatever happens to it:
// - a dropped connection, an HTTP error or a restarted server: reported to the subscriptions,
//   then reopened after a backoff (ReconnectBackoff). The fresh snapshot the server starts with
//   is diffed against the cache, so subscriptions hear only what changed meanwhile;
// - auth_revoked (the token in the URL expired): reopened with a freshly refreshed token;
// - a new token (AuthClient::tokenChanged, normally minutes before the old one expires): a
//   second connection is opened with it while the first goes on. The first one's events are
//   held from then on; once the second one's snapshot arrives it replaces the first and the held
//   events are dropped (the snapshot holds them), so nothing is missed or heard twice;
// - a read refused with 401: the token may have expired on the server's clock or been revoked,
//   so it is tried once more with a newly refreshed token; refused again (or refused with a
//   token issued moments ago), it is reported and left closed until the token changes, as after
//   a cancel event.
// Every subscription hears the connection's state (Subscription::ConnectionState) as it
// changes. A dead connection shows as soon as the platform says so (a reset or closed socket, a
// network error, the network gone: StreamRegistry::setNetworkReachable); one that dies
// silently, after the idle timeout.
//
// Streams have network managers of their own, one per location: a stream holds its connection
// for good, and Qt allows six per host and manager, so neither the writes' pool nor other
// streams ever wait behind one.
//
// Thread: the GUI thread, the thread of its DatabaseClient.
class LocationStream final : public QObject {
    Q_OBJECT

public:
    enum class State {
        FetchingToken,   // waiting for the token to open the connection with
        Opening,         // the request is out, the snapshot not yet in
        Live,            // the cache follows the stream
        WaitingToRetry,  // backing off after a failure
        WaitingForToken, // refused; quiet until the token changes
        Closed,          // no subscriptions left; about to be deleted
    };
    Q_ENUM(State)

    LocationStream(StreamRegistry *registry, const QStringList &path);
    ~LocationStream() override;

    const QStringList &path() const { return m_path; }
    State state() const { return m_state; }
    const ChildCache &cache() const { return m_cache; }
    Subscription::ConnectionState connectionState() const { return m_connection; }
    int subscriptionCount() const { return int(m_subscriptions.size()); }
    // Messages of the old connection held while its replacement opens.
    int heldCount() const { return int(m_held.size()); }

    // The platform says the network is gone: the connection is dropped at once, as dead, and
    // reopened after the usual backoff.
    void networkLost();
    // The network is back: a stream waiting to retry reconnects now.
    void networkBack();
    // Another request reached the server: a stream waiting out its backoff reconnects now.
    void serverAnswered();

    // Adds a subscription, which at once hears of the data the cache holds, if complete.
    void attach(Subscription *subscription);
    // The last subscription to go closes the stream and deletes it later.
    void detach(Subscription *subscription);

private:
    enum class TokenNeed { Valid, Fresh };

    void connectNow(TokenNeed need);
    StreamConnection *open(const TokenResult &token);
    void discard(StreamConnection *&connection);
    bool promotePending();
    void applyHeld();
    void startSwap();
    // Connects now, in place of waiting for the next attempt or on a request that went out while
    // the server was away; why is for the log.
    void retryAtOnce(const char *why, TokenNeed need);
    // Ends both connections and every timer and answer under way for them.
    void dropConnections();
    void scheduleRetry(TokenNeed need);
    void checkSilence();
    void waitForToken();
    void close();

    void onReceived(StreamConnection *connection, const StreamMessage &message);
    void onFailed(StreamConnection *connection, DatabaseError error, const QString &message);
    void onTokenChanged();

    void apply(const StreamMessage &message);
    void deliver(const QList<ChildEvent> &events);
    void replay(Subscription *subscription);
    ChildSnapshot wholeValue() const;
    // Tells the subscriptions of a failure and what it leaves the connection in.
    void report(DatabaseError error, const QString &message, Subscription::ConnectionState next);
    void setConnection(Subscription::ConnectionState state);
    bool listens(const QPointer<Subscription> &subscription) const;
    QString locationKey() const { return m_path.isEmpty() ? QString() : m_path.last(); }
    QString pathText() const;

    StreamRegistry *m_registry;
    QStringList m_path;
    QNetworkAccessManager m_manager;
    ChildCache m_cache;
    QList<QPointer<Subscription>> m_subscriptions;

    State m_state = State::FetchingToken;
    Subscription::ConnectionState m_connection = Subscription::ConnectionState::Loading;
    StreamConnection *m_current = nullptr;
    StreamConnection *m_pending = nullptr; // the replacement opened after a token change
    QList<StreamMessage> m_held;           // m_current's messages while m_pending opens
    quint64 m_attempt = 0;                 // token replies for an earlier attempt are void
    quint64 m_swapAttempt = 0;
    QElapsedTimer m_liveClock; // since m_current went live
    ReconnectBackoff m_backoff;
    QTimer m_retryTimer;
    // Restarted by every byte of the current connection; when it runs out, the server is
    // asked whether it is still there.
    QTimer m_silenceTimer;
    TokenNeed m_retryNeed = TokenNeed::Valid;

    bool m_delivering = false;
    // Whether the current connection has heard anything, and whether its request went out while
    // the server was away.
    bool m_heard = false;
    bool m_openedWhileAway = false;
    QList<StreamMessage> m_deferred; // arrived from a nested event loop during delivery
};
