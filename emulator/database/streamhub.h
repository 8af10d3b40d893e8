#pragma once

#include "authcontext.h"
#include "memorybudget.h"
#include "pathindex.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class HttpConnection;

// The open event streams. Each committed change is turned into at most one frame per listened
// path, kept once in that path's log, which every subscriber of the path reads from at its own
// pace; a frame is handed to a socket a slice at a time, only as the peer takes it, so a reader
// costs its place in the log, not a copy of what it has still to read. The first put of a
// subscription shares the value read for it with every subscription of the same path made
// before the next change.
// A subscriber that does not read is dropped once more than MaxQueuedBytes wait for it, so it
// can neither stall the others nor grow the emulator's memory; its client reconnects and starts
// afresh. One frame larger than that (the first put of a big tree) is still sent. Frames draw
// from the memory budget; when it is spent, the readers furthest behind are dropped first.
// The listened paths, and the locations the streams' permissions rest on, are indexed by path:
// publishing a change costs what the change and the streams it concerns cost, not a look at
// every open stream.
// All on the server's thread.
class StreamHub final : public QObject {
    Q_OBJECT
public:
    enum class Verdict { Allowed, TokenRevoked, AccessLost };
    // consulted receives the database locations the decision rested on.
    using Checker = std::function<Verdict(const AuthContext &, const QStringList &path,
                                          QList<QStringList> *consulted)>;

    struct Change {
        bool patch = false;
        QStringList path;
        QJsonValue data;      // put: the stored value at path (null when deleted)
        QJsonObject children; // patch: relative path -> stored value (null deletes)
    };

    StreamHub(Checker checker, int keepAliveSeconds, QObject *parent = nullptr);
    ~StreamHub() override;

    static constexpr qint64 MaxQueuedBytes = 8 * 1024 * 1024;

    void setMemoryBudget(MemoryBudget *budget) { m_budget = budget; }

    // Whether a subscription to path can do without reading the value: the last one made
    // there has seen no change since.
    bool hasSnapshot(const QStringList &path) const;
    // Takes over the connection, sends the first put with the current value (JSON text; unused
    // when hasSnapshot(path)).
    // consulted: the database locations the read permission rested on; a change to any of
    // them has the permission judged again, and a stream that lost it gets cancel.
    void subscribe(HttpConnection *connection, const QStringList &path, const AuthContext &auth,
                   const QByteArray &currentJson, const QList<QStringList> &consulted = {});
    void publish(const Change &change);
    // Re-checks every stream of the account now (after a password change or deletion).
    void recheckAccount(const QString &uid);
    int subscriberCount() const { return int(m_subscribers.size()); }
    // Index-keyed objects in events as arrays, the way the production service sends them.
    void setArrays(bool on) { m_arrays = on; }

    static QByteArray frame(const char *event, const QByteArray &data);

private:
    // One serialized piece of a stream, shared by every reader, counted once in the budget.
    struct Frame {
        Frame(QByteArray data, MemoryBudget *budget);
        QByteArray bytes;
        MemoryBudget::Lease lease;
    };
    using SharedFrame = std::shared_ptr<const Frame>;

    // The frames of one listened path not yet read by all its subscribers.
    struct Log {
        std::deque<SharedFrame> frames;
        std::deque<qint64> ends; // bytes appended up to and including each frame
        quint64 first = 0;       // sequence number of frames.front()
        qint64 appended = 0;
        int readers = 0;
        quint64 end() const { return first + frames.size(); }
        qint64 offsetOf(quint64 seq) const; // bytes appended before frame seq
    };

    struct Subscriber {
        QPointer<HttpConnection> connection;
        QStringList path;
        AuthContext auth;
        std::deque<SharedFrame> own; // before the log: the first put
        quint64 next = 0;            // the next frame of the log to send
        qsizetype offset = 0;        // bytes of the current frame already sent
        QList<QStringList> consulted;
    };

    SharedFrame share(QByteArray bytes);
    qint64 pendingBytes(const Subscriber &subscriber) const;
    void pump(HttpConnection *connection); // hands the socket what it can take now
    void remove(HttpConnection *connection);
    void trim(Log &log, const QStringList &path);
    void shed(); // drops the readers furthest behind while the budget is spent
    void recheckConsulted(const Change &change);
    void recheck(HttpConnection *key);
    void index(HttpConnection *key, const QList<QStringList> &consulted, bool add);
    void drop(HttpConnection *connection, const char *event, const QByteArray &data);
    void onKeepAlive();
    void onExpiryCheck();
    // The frame a subscriber at listenPath receives for change, or empty.
    static QByteArray frameFor(const Change &change, const QStringList &listenPath);

    Checker m_checker;
    QHash<HttpConnection *, Subscriber> m_subscribers;
    QHash<QStringList, Log> m_logs;
    PathIndex<HttpConnection *> m_listeners; // listened path -> its subscribers
    PathIndex<HttpConnection *> m_consulted; // a location a permission rests on -> subscribers
    QHash<QStringList, std::weak_ptr<const Frame>> m_snapshots; // until the next change
    MemoryBudget *m_budget = nullptr;
    bool m_pumping = false;
    QTimer m_keepAlive;
    QTimer m_expiry;
    bool m_arrays = false;
};
