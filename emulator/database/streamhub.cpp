/*
 * Feeds event-stream readers of database paths: a new one is sent the current value, and later
 * changes are rendered once per listened path into a log which that path's readers share. A
 * subscriber's place is the number of its next frame and an offset into it, and pump moves it on
 * as the socket drains. publish rechecks permissions resting on what changed, appends the frames,
 * pumps the readers and then trims what they have all passed. Readers are cut off when their
 * backlog grows too long, or when memory runs over budget and theirs is the largest.
 */
#include "streamhub.h"

#include "arrayrendering.h"
#include "httpconnection.h"
#include "jsontree.h"
#include "jsonwriter.h"
#include "keyrules.h"

#include <QDateTime>
#include <algorithm>

namespace {

// Cuts base's keys off by count alone, so base must be a prefix of path: a/b and a/b/c give c.
QStringList relative(const QStringList &base, const QStringList &path)
{
    return path.mid(base.size());
}

// Hand a socket more only when less than this waits in it, and at most this much at once:
// a slow reader then holds a slice of a large frame, not a copy of all of it.
constexpr qint64 WriteSlice = 64 * 1024;

// dataJson goes in as it stands, so it must already be valid JSON. An empty path is written as
// "/", the listened location itself.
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

StreamHub::Frame::Frame(QByteArray data, MemoryBudget *budget)
    : bytes(std::move(data))
    , lease(budget)
{
    // The size is entered once per frame, however many readers share it.
    lease.set(bytes.size());
}

// Where frame seq starts in the bytes ever appended to this log. ends holds running totals: after
// frames of 10 and 5 bytes they are 10 and 15, so the second starts at 15 - 5 = 10. seq must not
// lie below first, or the unsigned subtraction wraps; trim keeps to that by never passing a
// reader's next.
qint64 StreamHub::Log::offsetOf(quint64 seq) const
{
    if (seq >= end())
        return appended;
    const size_t i = size_t(seq - first);
    return ends[i] - frames[i]->bytes.size();
}

StreamHub::StreamHub(Checker checker, int keepAliveSeconds, QObject *parent)
    : QObject(parent)
    , m_checker(std::move(checker))
{
    connect(&m_keepAlive, &QTimer::timeout, this, &StreamHub::onKeepAlive);
    // A setting of zero or less becomes one second, since a zero interval would fire on every turn
    // of the event loop.
    m_keepAlive.start(std::max(1, keepAliveSeconds) * 1000);
    connect(&m_expiry, &QTimer::timeout, this, &StreamHub::onExpiryCheck);
    m_expiry.start(1000);
}

StreamHub::~StreamHub()
{
    // A connection may outlive the hub, and its signals must not reach remove or pump once the
    // members are being destroyed.
    for (auto &s : m_subscribers) {
        if (s.connection)
            disconnect(s.connection, nullptr, this, nullptr);
    }
}

QByteArray StreamHub::frame(const char *event, const QByteArray &data)
{
    QByteArray out("event: ");
    out.append(event);
    out.append("\ndata: ");
    out.append(data);
    out.append("\n\n");
    return out;
}

StreamHub::SharedFrame StreamHub::share(QByteArray bytes)
{
    return std::make_shared<const Frame>(std::move(bytes), m_budget);
}

// Snapshots are held weakly here: one lives as long as some subscriber still has it queued, and
// publish forgets them all.
bool StreamHub::hasSnapshot(const QStringList &path) const
{
    return !m_snapshots.value(path).expired();
}

void StreamHub::subscribe(HttpConnection *connection, const QStringList &path,
                          const AuthContext &auth, const QByteArray &currentJson,
                          const QList<QStringList> &consulted)
{
    // With no data the payload ends in a bare closing brace; chopping it leaves the opening of a
    // put frame. Head, snapshot and tail then go out as three pieces, so a large snapshot is
    // shared between readers instead of being copied into a frame for each.
    static const SharedFrame putHead =
        std::make_shared<const Frame>("event: put\ndata: " + payload({}, {}).chopped(1), nullptr);
    static const SharedFrame putTail = std::make_shared<const Frame>("}\n\n", nullptr);

    connection->beginEventStream();
    // A snapshot still found here was made after the last change, because publish clears the map.
    // currentJson is then not used.
    SharedFrame snapshot = m_snapshots.value(path).lock();
    if (!snapshot) {
        snapshot = share(m_arrays ? ArrayRendering::json(currentJson) : currentJson);
        m_snapshots.insert(path, snapshot);
    }
    // The reader starts at the log's end: what the log already holds is part of the snapshot, and
    // sending it again would replay old changes over newer data.
    Log &log = m_logs[path];
    ++log.readers;
    Subscriber subscriber{connection, path, auth,     {putHead, snapshot, putTail},
                          log.end(),  0,    consulted};
    m_subscribers.insert(connection, std::move(subscriber));
    m_listeners.insert(path, connection);
    index(connection, consulted, true);
    connect(connection, &HttpConnection::closed, this, &StreamHub::remove);
    connect(connection, &HttpConnection::bytesSent, this, &StreamHub::pump);
    pump(connection);
    shed();
}

// Counts what has not yet been handed to the socket. offset belongs to the first frame still to
// go, own or shared, so it is taken off once: an own frame of 100 bytes with 30 sent, and 50 bytes
// left in the log, make 120.
qint64 StreamHub::pendingBytes(const Subscriber &subscriber) const
{
    qint64 pending = -subscriber.offset;
    for (const SharedFrame &f : subscriber.own)
        pending += f->bytes.size();
    const auto log = m_logs.constFind(subscriber.path);
    if (log != m_logs.cend())
        pending += log->appended - log->offsetOf(subscriber.next);
    return pending;
}

void StreamHub::pump(HttpConnection *connection)
{
    // Writing may report progress or a closed socket at once; such news is handled by this
    // loop, which looks the subscriber up afresh after every write.
    if (m_pumping)
        return;
    m_pumping = true;
    for (;;) {
        const auto it = m_subscribers.find(connection);
        if (it == m_subscribers.end() || !it->connection ||
            connection->pendingBytes() >= WriteSlice)
            break;
        Subscriber &s = *it;
        // Own frames go before the log, since the changes in the log apply on top of the snapshot.
        const bool own = !s.own.empty();
        SharedFrame f;
        if (own) {
            f = s.own.front();
        } else {
            const auto log = m_logs.constFind(s.path);
            if (log == m_logs.cend() || s.next >= log->end())
                break;
            f = log->frames[size_t(s.next - log->first)];
        }
        // A frame of 150 KiB leaves in slices of 64, 64 and 22 KiB. The position is moved before
        // the write, because the write may remove the subscriber and leave s dangling; f keeps the
        // bytes alive until then.
        const qsizetype from = s.offset;
        const qsizetype n = std::min<qsizetype>(f->bytes.size() - from, WriteSlice);
        s.offset += n;
        if (s.offset == f->bytes.size()) {
            s.offset = 0;
            if (own)
                s.own.pop_front();
            else
                ++s.next;
        }
        // A frame that fits in one slice is passed as it is, which avoids the copy mid would make.
        connection->write(from == 0 && n == f->bytes.size() ? f->bytes : f->bytes.mid(from, n));
    }
    m_pumping = false;
}

void StreamHub::remove(HttpConnection *connection)
{
    const auto it = m_subscribers.find(connection);
    if (it == m_subscribers.end())
        return;
    // Copied, because erasing the subscriber destroys its path while the log still has to be found
    // by it.
    const QStringList path = it->path;
    m_listeners.remove(path, connection);
    index(connection, it->consulted, false);
    m_subscribers.erase(it);
    if (connection)
        disconnect(connection, nullptr, this, nullptr);
    // The last reader takes the log with it, and a later subscriber to the path begins a new one.
    const auto log = m_logs.find(path);
    if (log != m_logs.end() && --log->readers <= 0)
        m_logs.erase(log);
}

// Drops the frames all readers of the path are done with: with first at 5 and readers at 7 and 9,
// frames 5 and 6 go. Without readers the whole log is emptied. frames and ends shrink together, as
// offsetOf uses one index for both.
void StreamHub::trim(Log &log, const QStringList &path)
{
    quint64 oldest = log.end();
    if (const QSet<HttpConnection *> *readers = m_listeners.at(path)) {
        for (HttpConnection *reader : *readers) {
            const auto s = m_subscribers.constFind(reader);
            if (s != m_subscribers.cend())
                oldest = std::min(oldest, s->next);
        }
    }
    while (log.first < oldest) {
        log.frames.pop_front();
        log.ends.pop_front();
        ++log.first;
    }
}

// Cuts off the reader with the largest backlog until the budget is met. Each round removes one
// subscriber or returns because nobody has anything waiting, so the loop ends.
void StreamHub::shed()
{
    while (m_budget && m_budget->over()) {
        HttpConnection *furthest = nullptr;
        qint64 most = 0;
        for (auto it = m_subscribers.cbegin(); it != m_subscribers.cend(); ++it) {
            const qint64 pending = pendingBytes(*it);
            if (pending > most) {
                most = pending;
                furthest = it.key();
            }
        }
        if (!furthest)
            return;
        const QStringList path = m_subscribers.value(furthest).path;
        // Removed first, so that signals from the abort no longer reach the hub. The log is
        // trimmed afterwards, as this reader may have been the last to need its oldest frames.
        remove(furthest);
        furthest->abort();
        const auto log = m_logs.find(path);
        if (log != m_logs.end())
            trim(*log, path);
    }
}

// Renders the change as seen from listenPath. A put at a/b reaches a listener at a as path "/b"
// with the new value, and one at a/b/c as path "/" with what that value holds at c. The result is
// empty when the change does not concern listenPath.
QByteArray StreamHub::frameFor(const Change &change, const QStringList &listenPath)
{
    if (KeyRules::isPrefix(listenPath, change.path)) {
        const QStringList rel = relative(listenPath, change.path);
        if (change.patch)
            return frame("patch", payload(rel, JsonWriter::write(change.children)));
        return frame("put", payload(rel, JsonWriter::write(change.data)));
    }
    if (!KeyRules::isPrefix(change.path, listenPath))
        return {};
    // The listened location lies inside the change.
    const QStringList inside = relative(change.path, listenPath);
    if (!change.patch)
        return frame("put", payload({}, JsonWriter::write(JsonTree::valueAt(change.data, inside))));
    // For a patch at a with the member b/c, a listener at a/b gets a patch of c.
    QJsonObject below;
    for (auto it = change.children.begin(); it != change.children.end(); ++it) {
        const QStringList target = it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (KeyRules::isPrefix(target, inside)) {
            // This member covers the whole listened location.
            return frame("put", payload({}, JsonWriter::write(JsonTree::valueAt(
                                                it.value(), relative(target, inside)))));
        }
        if (KeyRules::isPrefix(inside, target))
            below.insert(relative(inside, target).join(QLatin1Char('/')), it.value());
    }
    if (below.isEmpty())
        return {};
    return frame("patch", payload({}, JsonWriter::write(below)));
}

// Removal needs the same list that was added, or entries for a departed connection would stay in
// the index.
void StreamHub::index(HttpConnection *key, const QList<QStringList> &consulted, bool add)
{
    for (const QStringList &location : consulted) {
        if (add)
            m_consulted.insert(location, key);
        else
            m_consulted.remove(location, key);
    }
}

void StreamHub::recheckConsulted(const Change &change)
{
    QList<QStringList> touched;
    // A patch at a with members b and c/d touches a/b and a/c/d, so a permission resting on a/e
    // alone is not judged again.
    if (change.patch) {
        for (auto it = change.children.begin(); it != change.children.end(); ++it)
            touched.append(change.path + it.key().split(QLatin1Char('/'), Qt::SkipEmptyParts));
    } else {
        touched.append(change.path);
    }
    // A permission that rested on a location at, above or below one the change touched.
    QSet<HttpConnection *> affected;
    // The keys are gathered before any is rechecked: recheck alters m_consulted, which must not
    // change while it is walked. The set also means that a reader found at several locations is
    // judged once.
    const auto collect = [&affected](const QStringList &, const QSet<HttpConnection *> &keys) {
        affected.unite(keys);
    };
    for (const QStringList &t : std::as_const(touched)) {
        m_consulted.forEachAtOrAbove(t, collect);
        m_consulted.forEachBelow(t, collect);
    }
    for (HttpConnection *key : std::as_const(affected))
        recheck(key);
}

void StreamHub::recheck(HttpConnection *key)
{
    auto it = m_subscribers.find(key);
    if (it == m_subscribers.end())
        return;
    // The checker may rewrite the subscriber's list, so the old one is kept to clear its entries.
    // The new one is indexed before the verdict is acted on, because drop leads to remove, which
    // clears what the list then holds.
    const QList<QStringList> before = it->consulted;
    const Verdict verdict = m_checker(it->auth, it->path, &it->consulted);
    index(key, before, false);
    index(key, it->consulted, true);
    switch (verdict) {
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

void StreamHub::publish(const Change &change)
{
    // A change to what a permission rested on is judged first: a reader who lost access
    // does not get the frame.
    recheckConsulted(change);
    // Later subscribers must not be given the old value. Readers still being sent a snapshot keep
    // it through their own reference.
    m_snapshots.clear();
    // One frame per listened path the change concerns, found through the index, appended to
    // its log: the paths at or above the change, and those inside it.
    QHash<QStringList, QByteArray> frames;
    const auto own = [&](const QStringList &path, const QSet<HttpConnection *> &) {
        frames.insert(path, frameFor(change, path));
    };
    m_listeners.forEachAtOrAbove(change.path, own);
    if (!change.patch) {
        m_listeners.forEachBelow(change.path, own);
    } else {
        // Inside a PATCH, a path on the way to members gets a patch of them, and a path at or
        // below a member a put of what that member holds there.
        QHash<QStringList, QJsonObject> below;
        // Members are gathered per path because several can fall under one: a patch at a with b/c
        // and b/d gives a listener at a/b a single patch holding c and d.
        for (auto member = change.children.begin(); member != change.children.end(); ++member) {
            const QStringList target =
                change.path + member.key().split(QLatin1Char('/'), Qt::SkipEmptyParts);
            m_listeners.forEachBetween(
                change.path, target, [&](const QStringList &path, const QSet<HttpConnection *> &) {
                    below[path].insert(relative(path, target).join(QLatin1Char('/')),
                                       member.value());
                });
            const auto covered = [&](const QStringList &path, const QSet<HttpConnection *> &) {
                frames.insert(
                    path, frame("put", payload({}, JsonWriter::write(JsonTree::valueAt(
                                                       member.value(), relative(target, path))))));
            };
            // A member key without any parts names the change's own path, which already has its
            // frame.
            if (target.size() > change.path.size()) {
                if (const QSet<HttpConnection *> *at = m_listeners.at(target))
                    covered(target, *at);
                m_listeners.forEachBelow(target, covered);
            }
        }
        for (auto it = below.cbegin(); it != below.cend(); ++it)
            frames.insert(it.key(), frame("patch", payload({}, JsonWriter::write(it.value()))));
    }
    QHash<QStringList, qint64> added;
    for (auto it = frames.begin(); it != frames.end(); ++it) {
        const auto log = m_logs.find(it.key());
        if (it->isEmpty() || log == m_logs.end())
            continue;
        QByteArray bytes = std::move(*it);
        if (m_arrays) // once per frame, shared by every reader as it is
            bytes = ArrayRendering::frame(bytes);
        // Remembers how much this change added to the path, so that the backlog check can leave it
        // out.
        added.insert(log.key(), bytes.size());
        log->appended += bytes.size();
        log->ends.push_back(log->appended);
        log->frames.push_back(share(std::move(bytes)));
    }
    if (added.isEmpty())
        return;
    for (auto path = added.cbegin(); path != added.cend(); ++path) {
        const QSet<HttpConnection *> *at = m_listeners.at(path.key());
        // Copied, because remove takes connections out of the set being walked. A reader may also
        // go while another is served, hence the fresh lookup.
        const QList<HttpConnection *> readers = at ? at->values() : QList<HttpConnection *>();
        for (HttpConnection *key : readers) {
            const auto it = m_subscribers.constFind(key);
            if (it == m_subscribers.cend())
                continue;
            // Only what already waited counts, so one large frame still goes to a reader.
            if (pendingBytes(*it) - path.value() > MaxQueuedBytes) {
                remove(key);
                key->abort();
                continue;
            }
            pump(key);
        }
    }
    // Trimming waits until the pumps have moved the readers on, so a frame they all took whole is
    // freed at once. A log whose last reader was cut off is already gone.
    for (auto it = added.cbegin(); it != added.cend(); ++it) {
        const auto log = m_logs.find(it.key());
        if (log != m_logs.end())
            trim(*log, it.key());
    }
    shed();
}

void StreamHub::drop(HttpConnection *connection, const char *event, const QByteArray &data)
{
    const auto it = m_subscribers.constFind(connection);
    if (it != m_subscribers.cend() && it->offset > 0) {
        // The frame under way is finished first, so the last event arrives whole.
        const auto log = m_logs.constFind(it->path);
        const Frame *f = !it->own.empty() ? it->own.front().get()
                         : log != m_logs.cend() && it->next < log->end()
                             ? log->frames[size_t(it->next - log->first)].get()
                             : nullptr;
        if (f)
            connection->write(f->bytes.mid(it->offset));
    }
    // Removed before the final event is written, so no pump can put a queued frame behind it.
    // Whole frames still waiting are given up.
    remove(connection);
    connection->write(frame(event, data));
    connection->close();
}

void StreamHub::onKeepAlive()
{
    // A keep-alive written between two slices would split a frame, so it goes only to readers with
    // nothing pending.
    const QByteArray bytes = frame("keep-alive", "null");
    for (auto it = m_subscribers.cbegin(); it != m_subscribers.cend(); ++it) {
        // A reader with frames under way hears from the server anyway.
        if (it->connection && pendingBytes(*it) == 0)
            it->connection->write(bytes);
    }
}

void StreamHub::onExpiryCheck()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Walks a copy of the keys, since drop erases from m_subscribers.
    const auto keys = m_subscribers.keys();
    for (HttpConnection *key : keys) {
        auto it = m_subscribers.find(key);
        if (it == m_subscribers.end() || !it->connection)
            continue;
        // A reader without a uid has no credential to expire. One whose expiry equals the current
        // second is already dropped.
        if (!it->auth.uid.isEmpty() && it->auth.expiresAt <= now)
            drop(key, "auth_revoked", "credential is no longer valid");
    }
}

// Puts the account's open streams to the checker again, which may drop them. The keys are copied
// for that reason, and looked up again because an earlier drop may have removed one.
void StreamHub::recheckAccount(const QString &uid)
{
    const auto keys = m_subscribers.keys();
    for (HttpConnection *key : keys) {
        auto it = m_subscribers.find(key);
        if (it == m_subscribers.end() || it->auth.uid != uid)
            continue;
        recheck(key);
    }
}
