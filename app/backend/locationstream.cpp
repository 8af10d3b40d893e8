/*
 * Keeps an event stream open for one database location and turns its messages into signals on the
 * subscriptions attached to it. m_state drives the connection: fetch a token, open, go live, and
 * after a failure wait either for a timer or for another token. While live, a changed token is
 * switched to by opening a second connection, m_pending, beside m_current and holding back events
 * until one of the two wins. Messages pass from onReceived() through apply() into m_cache, and the
 * differences go out through deliver(), or the whole content through replay(). Signal handlers can
 * detach, destroy subscriptions or run nested event loops, so state and listeners are checked
 * again after signals. The counters m_attempt and m_swapAttempt make late token answers harmless.
 */
#include "locationstream.h"

#include "authclient.h"
#include "backendlog.h"
#include "childeventgenerator.h"
#include "databaseclient.h"
#include "keyrules.h"
#include "streamconnection.h"
#include "streamregistry.h"
#include "subscription.h"

#include <QCoreApplication>
#include <QPointer>
#include <utility>

// Connecting starts right here, so the timers and the tokenChanged connection are set up first.
LocationStream::LocationStream(StreamRegistry *registry, const QStringList &path)
    : QObject(registry)
    , m_registry(registry)
    , m_path(path)
{
    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, [this] { connectNow(m_retryNeed); });
    m_silenceTimer.setSingleShot(true);
    m_silenceTimer.setInterval(m_registry->silenceProbeAfter());
    connect(&m_silenceTimer, &QTimer::timeout, this, &LocationStream::checkSilence);
    connect(m_registry->client()->auth(), &AuthClient::tokenChanged, this,
            &LocationStream::onTokenChanged);
    connectNow(TokenNeed::Valid);
}

// Runs while m_manager still exists, which the connections were given a pointer to; as children of
// this object they would otherwise be deleted only after the members are gone.
LocationStream::~LocationStream()
{
    ++m_attempt;
    ++m_swapAttempt;
    discard(m_pending);
    discard(m_current);
}

QString LocationStream::pathText() const
{
    return KeyRules::joinPath(m_path);
}

void LocationStream::attach(Subscription *subscription)
{
    m_subscriptions.append(subscription);
    // Handlers called by replay() may cancel or destroy the subscription, so it is touched again
    // only after listens() has confirmed it.
    const QPointer<Subscription> guard(subscription);
    if (m_cache.isComplete()) {
        // Marks a delivery in progress, so that a message arriving in a handler's nested event
        // loop is deferred and leaves the cache alone during the replay. The old value is put back
        // rather than false, because a handler may attach a subscription while apply() is still
        // delivering.
        const bool delivering = std::exchange(m_delivering, true);
        replay(subscription);
        m_delivering = delivering;
    }
    if (listens(guard))
        subscription->setConnectionState(m_connection);
}

void LocationStream::detach(Subscription *subscription)
{
    // Entries whose subscription was destroyed without detaching are cleared out too; otherwise
    // they would keep the list from becoming empty and the stream from closing.
    m_subscriptions.removeIf(
        [subscription](const QPointer<Subscription> &s) { return !s || s.data() == subscription; });
    if (m_subscriptions.isEmpty() && m_state != State::Closed)
        close();
}

void LocationStream::close()
{
    // Set before anything else, so that a delivery still on the call stack does not go on with
    // deferred messages. For the same reason the object is deleted later: the last detach may come
    // from a handler called by this stream.
    m_state = State::Closed;
    dropConnections();
    m_deferred.clear();
    m_registry->release(this);
    deleteLater();
}

// ---- the connection ----

void LocationStream::connectNow(TokenNeed need)
{
    // Both connections go, but m_cache stays. After a reconnect the first put is therefore
    // compared with what subscribers already know, and they hear the differences instead of
    // everything again.
    discard(m_pending);
    discard(m_current);
    m_held.clear();
    m_retryTimer.stop();
    m_state = State::FetchingToken;
    // A token answer counts only if no later attempt has begun. If attempt 4 starts while 3 still
    // waits for its token, the answer to 3 finds m_attempt at 4 and returns.
    const quint64 attempt = ++m_attempt;
    auto done = [this, attempt](const TokenResult &token) {
        if (attempt != m_attempt || m_state != State::FetchingToken)
            return;
        if (!token.ok()) {
            const DatabaseError error = databaseErrorFromAuth(token.error);
            // Without a signed-in user a timer would not help, so the stream waits for
            // onTokenChanged(). Other token errors may pass and are retried with backoff.
            if (error == DatabaseError::NotSignedIn) {
                report(error, token.message, Subscription::ConnectionState::Refused);
                waitForToken();
            } else {
                report(error, token.message, Subscription::ConnectionState::Reconnecting);
                scheduleRetry(TokenNeed::Valid);
            }
            return;
        }
        m_current = open(token);
        m_state = State::Opening;
        m_heard = false;
        // Remembered for serverAnswered(), which repeats a request made while the server was away
        // if nothing has been heard on it.
        m_openedWhileAway = m_registry->isServerAway();
        m_silenceTimer.start();
    };
    AuthClient *auth = m_registry->client()->auth();
    if (need == TokenNeed::Fresh)
        auth->refreshToken(this, done);
    else
        auth->validToken(this, done);
}

StreamConnection *LocationStream::open(const TokenResult &token)
{
    // The token is part of the URL, so a connection cannot take on a new one. That is why a token
    // change needs a second connection.
    const QUrl url = m_registry->client()->endpoints().databaseUrl(m_path, token.idToken);
    auto *connection = new StreamConnection(&m_manager, url, m_registry->idleTimeout(), this);
    connection->setTokenFresh(token.fresh);
    connect(connection, &StreamConnection::received, this,
            [this, connection](const StreamMessage &message) { onReceived(connection, message); });
    // Starting the running timer again pushes the silence check back. Traffic on the replacement
    // says nothing about the current connection and is ignored.
    connect(connection, &StreamConnection::traffic, this, [this, connection] {
        if (connection != m_current)
            return;
        m_heard = true;
        m_silenceTimer.start();
    });
    connect(connection, &StreamConnection::failed, this,
            [this, connection](DatabaseError error, const QString &message) {
                onFailed(connection, error, message);
            });
    return connection;
}

// Takes the pointer by reference to null the member itself, so that later comparisons with
// m_current or m_pending no longer match the closed connection.
void LocationStream::discard(StreamConnection *&connection)
{
    if (!connection)
        return;
    connection->close();
    // Later: this may run inside one of its signals.
    connection->deleteLater();
    connection = nullptr;
}

// Makes the replacement the current connection, if there is one. The state goes back to Opening
// until its first put or patch; onReceived() calls this on that very message and so sets Live
// straight afterwards.
bool LocationStream::promotePending()
{
    if (!m_pending)
        return false;
    discard(m_current);
    m_current = std::exchange(m_pending, nullptr);
    // The replacement's snapshot holds whatever the held events would have told.
    m_held.clear();
    m_state = State::Opening;
    m_heard = true; // it was switched to once it had answered
    m_openedWhileAway = false;
    return true;
}

void LocationStream::applyHeld()
{
    // The list is emptied before anything is applied, since handlers run by apply() may cause new
    // events to be held. Callers discard m_pending first.
    const QList<StreamMessage> held = std::exchange(m_held, {});
    for (const StreamMessage &message : held)
        apply(message);
}

// Prepares the switch to a changed token while the current connection keeps delivering. Events are
// held only once the replacement is being opened, not while its token is fetched.
void LocationStream::startSwap()
{
    if (m_pending) {
        // A replacement with the token before this one: its place goes to a newer one.
        discard(m_pending);
        applyHeld();
    }
    const quint64 swap = ++m_swapAttempt;
    m_registry->client()->auth()->validToken(this, [this, swap](const TokenResult &token) {
        // The swap makes sense only beside a live connection; if that was lost meanwhile, the
        // reconnect fetches a token of its own.
        if (swap != m_swapAttempt || m_state != State::Live || !m_current)
            return;
        if (!token.ok()) {
            // The stream goes on with its token; when that is revoked it reconnects anyway.
            qCInfo(lcBackend, "event stream of %s: no new token to switch to: %s",
                   qPrintable(pathText()), qPrintable(token.message));
            return;
        }
        m_pending = open(token);
    });
}

void LocationStream::networkLost()
{
    switch (m_state) {
    case State::FetchingToken:
    case State::Opening:
    case State::Live:
        break;
    // These states have no request under way, so there is nothing to drop and no second error to
    // report.
    case State::WaitingToRetry:
    case State::WaitingForToken:
    case State::Closed:
        return;
    }
    qCInfo(lcBackend, "event stream of %s: the network is gone", qPrintable(pathText()));
    // Token answers still on their way must not open a connection after this point, neither for a
    // reconnect nor for a swap.
    ++m_attempt;
    ++m_swapAttempt;
    discard(m_pending);
    discard(m_current);
    m_held.clear();
    report(DatabaseError::NetworkError,
           QCoreApplication::translate("StreamConnection", "The server cannot be reached."),
           Subscription::ConnectionState::Reconnecting);
    // The platform may be wrong about it: trying on costs one request per backoff step.
    if (m_state != State::Closed)
        scheduleRetry(TokenNeed::Valid);
}

void LocationStream::checkSilence()
{
    if (!m_current || (m_state != State::Live && m_state != State::Opening))
        return;
    // A server that stopped (hung, or its machine gone) sends nothing and closes nothing; a
    // request of no weight tells it from a quiet one. Until its answer the stream stays as it is.
    const QPointer<StreamConnection> silent = m_current;
    m_registry->probe(this, [this, silent](bool answered) {
        // The QPointer is null if the connection was deleted; the second test catches one that was
        // replaced but is still waiting for its deletion.
        if (!silent || silent != m_current)
            return; // the connection moved on meanwhile
        if (answered) {
            // The timer is single-shot, so without this a stream that stays quiet would not be
            // checked again.
            m_silenceTimer.start();
            return;
        }
        qCInfo(lcBackend, "event stream of %s: the server does not answer", qPrintable(pathText()));
        m_registry->serverAway();
        ++m_attempt;
        ++m_swapAttempt;
        discard(m_pending);
        discard(m_current);
        m_held.clear();
        report(
            DatabaseError::Timeout,
            QCoreApplication::translate("StreamConnection", "The server did not answer in time."),
            Subscription::ConnectionState::Reconnecting);
        // A handler of the error signal may have detached the last subscription and so closed the
        // stream; scheduling a retry would take it out of Closed.
        if (m_state != State::Closed)
            scheduleRetry(TokenNeed::Valid);
    });
}

// Cuts short a backoff wait, and repeats a request that was sent while the server was away and has
// heard nothing since. A stream that is already live matches neither case and is left alone.
void LocationStream::serverAnswered()
{
    if (m_state == State::WaitingToRetry)
        retryAtOnce("the server answers again", m_retryNeed);
    else if (m_state == State::Opening && m_openedWhileAway && !m_heard)
        retryAtOnce("the server answers again, not on the request made while it was away",
                    TokenNeed::Valid);
}

void LocationStream::networkBack()
{
    // m_retryNeed is passed on, so a retry that was to fetch a fresh token after a revocation
    // still does so when it is brought forward.
    if (m_state == State::WaitingToRetry)
        retryAtOnce("the network is back", m_retryNeed);
}

void LocationStream::retryAtOnce(const char *why, TokenNeed need)
{
    qCInfo(lcBackend, "event stream of %s: %s, reconnecting", qPrintable(pathText()), why);
    // The earlier failures belonged to the outage that has just ended, so the next failure starts
    // again from the first delay.
    m_backoff.reset();
    connectNow(need);
}

// Called with no connection left open. The need is stored because the retry can start from the
// timer or earlier, from serverAnswered() or networkBack().
void LocationStream::scheduleRetry(TokenNeed need)
{
    m_silenceTimer.stop();
    m_retryNeed = need;
    const int delayMs = m_backoff.nextDelayMs();
    m_state = State::WaitingToRetry;
    m_retryTimer.start(delayMs);
    qCInfo(lcBackend, "event stream of %s: reconnecting in %d ms", qPrintable(pathText()), delayMs);
}

// No timer runs in this state, and neither networkBack() nor serverAnswered() leaves it: only a
// changed token starts a new attempt.
void LocationStream::waitForToken()
{
    dropConnections();
    m_state = State::WaitingForToken;
}

// Ends connections, timers and outstanding token requests alike, but leaves m_state to the caller.
void LocationStream::dropConnections()
{
    m_silenceTimer.stop();
    ++m_attempt;
    ++m_swapAttempt;
    m_retryTimer.stop();
    discard(m_pending);
    discard(m_current);
    m_held.clear();
}

void LocationStream::onReceived(StreamConnection *connection, const StreamMessage &message)
{
    switch (message.kind) {
    case StreamMessage::Kind::Put:
    case StreamMessage::Kind::Patch:
        if (connection == m_pending) {
            // The replacement's snapshot: from here on it is the stream.
            promotePending();
            m_state = State::Live;
            m_liveClock.start();
        } else if (m_pending) {
            // Whether these events are needed is not known yet. Suppose two arrive here: if the
            // replacement then sends its snapshot, both are dropped; if it fails, applyHeld()
            // applies both in order.
            m_held.append(message);
            return;
        } else if (m_state == State::Opening) {
            m_state = State::Live;
            m_liveClock.start();
        }
        apply(message);
        // Handlers run by apply() may have closed the stream or, in a nested event loop, seen it
        // lose its connection, so Live is announced only if it still holds.
        if (m_state == State::Live)
            setConnection(Subscription::ConnectionState::Live);
        return;
    case StreamMessage::Kind::AuthRevoked:
        if (connection == m_pending) {
            // Refused already: the current connection goes on, and nothing it said is lost.
            discard(m_pending);
            applyHeld();
            return;
        }
        // With a replacement already under way, losing the old token is no failure: the stream
        // moves over and waits for the snapshot, without an error to the subscriptions.
        if (promotePending())
            return;
        qCInfo(lcBackend, "event stream of %s: token revoked, reconnecting with a new one",
               qPrintable(pathText()));
        // Reconnecting at once is right for an expired token; a server that revokes every
        // token straight away must not be hammered, though.
        if (m_state == State::Live && m_liveClock.elapsed() >= ReconnectBackoff::StableAfterMs) {
            m_backoff.reset();
            connectNow(TokenNeed::Fresh);
        } else {
            // The connection was revoked early or before any data, so the fresh token is fetched
            // only after a backoff delay, and the backoff is not reset.
            discard(m_current);
            scheduleRetry(TokenNeed::Fresh);
        }
        return;
    case StreamMessage::Kind::Cancel:
        // Retrying with the same account would be refused again, so this ends in waiting for
        // another token.
        report(DatabaseError::PermissionDenied,
               QCoreApplication::translate(
                   "LocationStream",
                   "The database stopped sending this location: this account may no "
                   "longer read it."),
               Subscription::ConnectionState::Refused);
        waitForToken();
        return;
    case StreamMessage::Kind::KeepAlive:
    case StreamMessage::Kind::Invalid:
        return; // the connection does not hand these on
    }
}

void LocationStream::onFailed(StreamConnection *connection, DatabaseError error,
                              const QString &message)
{
    if (connection == m_pending) {
        discard(m_pending);
        if (error == DatabaseError::PermissionDenied) {
            // The new token may not read here, so the old one should not either.
            report(error, message, Subscription::ConnectionState::Refused);
            waitForToken();
            return;
        }
        qCInfo(lcBackend, "event stream of %s: could not switch to the new token: %s",
               qPrintable(pathText()), qPrintable(message));
        applyHeld();
        return;
    }
    // A late signal from a connection that was already replaced must not disturb the present one.
    if (connection != m_current)
        return;
    if (promotePending()) {
        qCInfo(lcBackend, "event stream of %s: %s; going on with the new connection",
               qPrintable(pathText()), qPrintable(message));
        return;
    }
    // Worked out now, because scheduleRetry() changes m_state. The backoff is reset only after a
    // stable connection; one that keeps failing soon after it opens goes on through the longer
    // delays.
    const bool wasStable =
        m_state == State::Live && m_liveClock.elapsed() >= ReconnectBackoff::StableAfterMs;
    // The tokenFresh() test ends the loop: a refusal of a connection opened with a fresh token
    // falls through and is reported. No error is signalled for the first refusal.
    if (error == DatabaseError::PermissionDenied && !connection->tokenFresh()) {
        // Perhaps only the token's age: once more with a new one, before saying anything.
        qCInfo(lcBackend, "event stream of %s refused; trying once more with a new token",
               qPrintable(pathText()));
        connectNow(TokenNeed::Fresh);
        return;
    }
    discard(m_current);
    if (error == DatabaseError::PermissionDenied) {
        report(error, message, Subscription::ConnectionState::Refused);
        waitForToken();
        return;
    }
    report(error, message, Subscription::ConnectionState::Reconnecting);
    if (wasStable)
        m_backoff.reset();
    scheduleRetry(TokenNeed::Valid);
}

// A live stream swaps without a gap. One that is fetching, opening or waiting for a token starts
// over, and one waiting to retry does nothing, as it asks for a token when its retry starts.
void LocationStream::onTokenChanged()
{
    switch (m_state) {
    case State::FetchingToken:
    case State::Opening:
        // The request being made carries the token before this one.
    case State::WaitingForToken:
        connectNow(TokenNeed::Valid);
        return;
    case State::Live:
        startSwap();
        return;
    case State::WaitingToRetry:
    case State::Closed:
        return;
    }
}

// ---- the events ----

bool LocationStream::listens(const QPointer<Subscription> &subscription) const
{
    // Asked before each signal, because an earlier handler may have destroyed the subscription,
    // cancelled it or moved it off this stream.
    return subscription && subscription->m_stream == this && !subscription->m_cancelled;
}

void LocationStream::apply(const StreamMessage &message)
{
    if (m_delivering) {
        // A subscriber runs a nested event loop; the cache must not change under the delivery
        // in progress.
        m_deferred.append(message);
        return;
    }
    m_delivering = true;
    if (m_cache.isComplete()) {
        // The cache is brought up to date before deliver() sends the first signal. The value
        // itself is left out of the events, since deliver() takes it from the cache.
        deliver(ChildEventGenerator::apply(m_cache, message, ChildEventGenerator::ValueData::Omit));
    } else if (message.kind == StreamMessage::Kind::Put && message.path.isEmpty()) {
        // The first data: nothing to compare with, so every subscription simply hears all of
        // it, as one that joins later does.
        if (message.children)
            m_cache.replaceChildren(*message.children);
        else
            m_cache.replace(message.data);
        // A copy, because handlers may attach and detach during the loop. A subscription attached
        // meanwhile is not in the copy; attach() replays the cache to it instead.
        const QList<QPointer<Subscription>> targets = m_subscriptions;
        for (const QPointer<Subscription> &subscription : targets) {
            if (listens(subscription))
                replay(subscription);
        }
    }
    // Otherwise a write below the location came before its first data, which will hold it.
    m_delivering = false;
    // Each call takes one deferred message and its own end takes the next. With B and C deferred
    // while A is delivered, B is applied after A, then C; one that arrives during B queues behind
    // C.
    if (!m_deferred.isEmpty() && m_state != State::Closed)
        apply(m_deferred.takeFirst());
}

void LocationStream::deliver(const QList<ChildEvent> &events)
{
    // A copy for the same reason as in apply(). One that joins now must not get these events as
    // well, since its replay already contains the changes.
    const QList<QPointer<Subscription>> targets = m_subscriptions;
    for (const ChildEvent &event : events) {
        if (event.type == ChildEvent::Value) {
            // Built once and shared by the subscriptions that want it; the others get a null value
            // with the key, which still tells them that a round of changes is complete.
            const ChildSnapshot whole = wholeValue();
            for (const QPointer<Subscription> &subscription : targets) {
                if (listens(subscription))
                    Q_EMIT subscription->value(subscription->valueIncluded()
                                                   ? whole
                                                   : ChildSnapshot(locationKey(), QJsonValue()));
            }
            continue;
        }
        const ChildSnapshot child(event.key, event.value);
        for (const QPointer<Subscription> &subscription : targets) {
            if (!listens(subscription))
                continue;
            switch (event.type) {
            case ChildEvent::ChildRemoved:
                Q_EMIT subscription->childRemoved(child);
                break;
            case ChildEvent::ChildAdded:
                Q_EMIT subscription->childAdded(child, event.previousKey);
                break;
            case ChildEvent::ChildMoved:
                Q_EMIT subscription->childMoved(child, event.previousKey);
                break;
            case ChildEvent::ChildChanged:
                Q_EMIT subscription->childChanged(child, event.previousKey);
                break;
            case ChildEvent::Value:
                break;
            }
        }
    }
}

// Brings one subscription up to the cache's present content: first the children, in one batch or
// one by one, then the value.
void LocationStream::replay(Subscription *subscription)
{
    const QPointer<Subscription> guard(subscription);
    if (subscription->childrenBatched()) {
        Q_EMIT subscription->childrenLoaded(m_cache.children());
    } else {
        // Empty for the first child, then the key before it: children a, b and c are reported as
        // (a, none), (b, a) and (c, b).
        std::optional<QString> previousKey;
        m_cache.forEachChild([&](const QString &key, const QByteArray &json) {
            Q_EMIT subscription->childAdded(ChildSnapshot::fromJson(key, json), previousKey);
            previousKey = key;
            // Returning false stops the walk, so a handler that cancels or destroys its
            // subscription gets no further children and the pointer is not used again.
            return listens(guard);
        });
    }
    if (!listens(guard))
        return;
    Q_EMIT subscription->value(
        subscription->valueIncluded() ? wholeValue() : ChildSnapshot(locationKey(), QJsonValue()));
}

ChildSnapshot LocationStream::wholeValue() const
{
    // The children are shared with the cache, not copied or written out as text.
    if (m_cache.hasChildren())
        return ChildSnapshot::fromChildren(locationKey(), m_cache.children());
    return ChildSnapshot(locationKey(), m_cache.leaf());
}

// Sends the error first and the new connection state after it. Repeated failures signal an error
// each time, but the state only when it differs from the last one.
void LocationStream::report(DatabaseError error, const QString &message,
                            Subscription::ConnectionState next)
{
    qCInfo(lcBackend, "event stream of %s: %s", qPrintable(pathText()), qPrintable(message));
    const QList<QPointer<Subscription>> targets = m_subscriptions;
    for (const QPointer<Subscription> &subscription : targets) {
        if (listens(subscription))
            Q_EMIT subscription->error(error, message);
    }
    setConnection(next);
}

void LocationStream::setConnection(Subscription::ConnectionState state)
{
    if (state == m_connection || m_state == State::Closed)
        return;
    // Stored before anyone is told, so a subscription attached by one of the handlers below is
    // given the new state by attach().
    m_connection = state;
    // This stream reached the server: the others need not wait out their backoff.
    if (state == Subscription::ConnectionState::Live)
        m_registry->serverAnswered();
    const QList<QPointer<Subscription>> targets = m_subscriptions;
    for (const QPointer<Subscription> &subscription : targets) {
        if (listens(subscription))
            subscription->setConnectionState(state);
    }
}
