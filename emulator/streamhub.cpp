/*
 * Keeps the open event streams, keyed by connection, and sends them changes as server-sent events.
 * subscribe() registers a connection and sends the current value; publish() then works out what
 * each change looks like from every listened path. Two timers run alongside, one sending
 * keep-alives and one ending streams whose credential has expired. Sending can remove a
 * subscriber, so the loops walk a copy of the keys and look each one up again.
 */
#include "streamhub.h"

#include "arrayrendering.h"
#include "httpconnection.h"
#include "jsontree.h"
#include "jsonwriter.h"

#include <QDateTime>

namespace {

// Compares whole keys, so a is a prefix of a/b but not of ab. Equal paths are prefixes of each
// other.
bool isPrefix(const QStringList &prefix, const QStringList &path)
{
    if (prefix.size() > path.size())
        return false;
    for (qsizetype i = 0; i < prefix.size(); ++i) {
        if (prefix.at(i) != path.at(i))
            return false;
    }
    return true;
}

QStringList relative(const QStringList &base, const QStringList &path)
{
    return path.mid(base.size());
}

// The path is escaped as a JSON string, but dataJson is inserted as it is and must already be
// valid JSON. An empty path gives "/", the listened location itself.
QByteArray payload(const QStringList &path, const QByteArray &dataJson)
{
    QByteArray out("{\"path\":");
    JsonWriter::appendString(out, QLatin1Char('/') + path.join(QLatin1Char('/')));
    out.append(",\"data\":");
    out.append(dataJson);
    out.append('}');
    return out;
}

} // namespace

StreamHub::StreamHub(Checker checker, int keepAliveSeconds, QObject *parent)
    : QObject(parent)
    , m_checker(std::move(checker))
{
    connect(&m_keepAlive, &QTimer::timeout, this, &StreamHub::onKeepAlive);
    // At least one second, since a zero interval would make the timer fire continuously.
    m_keepAlive.start(std::max(1, keepAliveSeconds) * 1000);
    connect(&m_expiry, &QTimer::timeout, this, &StreamHub::onExpiryCheck);
    m_expiry.start(1000);
}

StreamHub::~StreamHub()
{
    // The closed handler uses m_subscribers, which is destroyed before QObject's own destructor
    // would cut the connections. They are cut here while the map still exists.
    for (auto &s : m_subscribers) {
        if (s.connection)
            disconnect(s.connection, nullptr, this, nullptr);
    }
}

// The blank line ends the event. Data must be a single line, as a second one would lack its "data:
// " prefix.
QByteArray StreamHub::frame(const char *event, const QByteArray &data)
{
    QByteArray out("event: ");
    out.append(event);
    out.append("\ndata: ");
    out.append(data);
    out.append("\n\n");
    return out;
}

void StreamHub::subscribe(HttpConnection *connection, const QStringList &path,
                          const AuthContext &auth, const QByteArray &currentJson)
{
    connection->beginEventStream();
    m_subscribers.insert(connection, Subscriber{connection, path, auth});
    connect(connection, &HttpConnection::closed, this,
            [this](HttpConnection *c) { m_subscribers.remove(c); });
    send(m_subscribers[connection], frame("put", payload({}, currentJson)));
}

// May remove the subscriber from the map, so neither the reference nor an iterator to it may be
// used after this returns.
void StreamHub::send(Subscriber &subscriber, const QByteArray &bytes)
{
    HttpConnection *c = subscriber.connection;
    if (!c)
        return;
    if (c->pendingBytes() > MaxQueuedBytes) {
        // It has stopped reading: cut it off rather than queue without end. Only what is
        // already queued counts, so one large frame (the first put of a big tree) still goes.
        m_subscribers.remove(c);
        c->abort();
        return;
    }
    // Arrays are rendered at this point, so cached frames stay in object form. The last frame
    // written by drop() does not pass through here.
    c->write(m_arrays ? ArrayRendering::frame(bytes) : bytes);
}

QByteArray StreamHub::frameFor(const Change &change, const QStringList &listenPath)
{
    // The change is at or below the listened location: a listener at a sees a change at a/b/c
    // under the path "/b/c".
    if (isPrefix(listenPath, change.path)) {
        const QStringList rel = relative(listenPath, change.path);
        if (change.patch)
            return frame("patch", payload(rel, JsonWriter::write(change.children)));
        return frame("put", payload(rel, JsonWriter::write(change.data)));
    }
    if (!isPrefix(change.path, listenPath))
        return {};
    // The listened location lies inside the change.
    const QStringList inside = relative(change.path, listenPath);
    // A put above the listener replaces its whole value, so it gets the part of the new data that
    // lies at its own path.
    if (!change.patch)
        return frame("put", payload({}, JsonWriter::write(JsonTree::valueAt(change.data, inside))));
    // Take a patch at a with the member "b/c". A listener at a/b gets a patch with "c", one at
    // a/b/c gets a put of the value, and one at a/x gets nothing.
    QJsonObject below;
    for (auto it = change.children.begin(); it != change.children.end(); ++it) {
        const QStringList target = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (isPrefix(target, inside)) {
            // This member covers the whole listened location.
            return frame("put", payload({}, JsonWriter::write(JsonTree::valueAt(
                                                it.value(), relative(target, inside)))));
        }
        if (isPrefix(inside, target))
            below.insert(relative(inside, target).join(QLatin1Char('/')), it.value());
    }
    if (below.isEmpty())
        return {};
    return frame("patch", payload({}, JsonWriter::write(below)));
}

void StreamHub::publish(const Change &change)
{
    QHash<QStringList, QByteArray> frames; // one serialization per listened path
    const auto keys = m_subscribers.keys();
    for (HttpConnection *key : keys) {
        auto it = m_subscribers.find(key);
        if (it == m_subscribers.end())
            continue;
        // Empty frames are cached as well, so a path the change does not touch is worked out only
        // once.
        auto cached = frames.constFind(it->path);
        if (cached == frames.constEnd())
            cached = frames.insert(it->path, frameFor(change, it->path));
        if (!cached->isEmpty())
            send(*it, *cached);
    }
}

void StreamHub::drop(HttpConnection *connection, const char *event, const QByteArray &data)
{
    // Removed before the last frame goes out, so nothing more is sent to it and a later closed
    // signal finds no entry.
    m_subscribers.remove(connection);
    connection->write(frame(event, data));
    connection->close();
}

void StreamHub::onKeepAlive()
{
    const QByteArray bytes = frame("keep-alive", "null");
    const auto keys = m_subscribers.keys();
    for (HttpConnection *key : keys) {
        auto it = m_subscribers.find(key);
        if (it != m_subscribers.end())
            send(*it, bytes);
    }
}

void StreamHub::onExpiryCheck()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto keys = m_subscribers.keys();
    for (HttpConnection *key : keys) {
        auto it = m_subscribers.find(key);
        if (it == m_subscribers.end() || !it->connection)
            continue;
        // expiresAt is in seconds since the epoch, and a credential counts as expired from that
        // very second.
        if (it->auth.expiresAt <= now)
            drop(key, "auth_revoked", "credential is no longer valid");
    }
}

void StreamHub::recheckAccount(const QString &uid)
{
    const auto keys = m_subscribers.keys();
    for (HttpConnection *key : keys) {
        auto it = m_subscribers.find(key);
        if (it == m_subscribers.end() || it->auth.uid != uid)
            continue;
        // The two failures end the stream with different events: auth_revoked when the token no
        // longer holds, cancel when the token holds but the path may no longer be read.
        switch (m_checker(it->auth, it->path)) {
        case Verdict::Allowed:
            break;
        case Verdict::TokenRevoked:
            drop(key, "auth_revoked", "credential is no longer valid");
            break;
        case Verdict::AccessLost:
            drop(key, "cancel", "null");
            break;
        }
    }
}
