#pragma once

#include "authcontext.h"

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class HttpConnection;

// The open event streams. Each committed change is turned into at most one frame per listened
// path, and that one serialized frame is shared by every subscriber of the path.
// A subscriber that does not read is dropped once more than MaxQueuedBytes wait for it, so it
// can neither stall the others nor grow the emulator's memory; its client reconnects and starts
// afresh. One frame larger than that (the first put of a big tree) is still sent.
// All on the server's thread.
class StreamHub final : public QObject {
    Q_OBJECT
public:
    enum class Verdict { Allowed, TokenRevoked, AccessLost };
    using Checker = std::function<Verdict(const AuthContext &, const QStringList &path)>;

    struct Change {
        bool patch = false;
        QStringList path;
        QJsonValue data;      // put: the stored value at path (null when deleted)
        QJsonObject children; // patch: relative path -> stored value (null deletes)
    };

    StreamHub(Checker checker, int keepAliveSeconds, QObject *parent = nullptr);
    ~StreamHub() override;

    static constexpr qint64 MaxQueuedBytes = 8 * 1024 * 1024;

    // Takes over the connection, sends the first put with the current value (JSON text).
    void subscribe(HttpConnection *connection, const QStringList &path, const AuthContext &auth,
                   const QByteArray &currentJson);
    void publish(const Change &change);
    // Re-checks every stream of the account now (after a password change or deletion).
    void recheckAccount(const QString &uid);
    int subscriberCount() const { return int(m_subscribers.size()); }
    // Index-keyed objects in events as arrays, the way the production service sends them.
    void setArrays(bool on) { m_arrays = on; }

    static QByteArray frame(const char *event, const QByteArray &data);

private:
    struct Subscriber {
        QPointer<HttpConnection> connection;
        QStringList path;
        AuthContext auth;
    };
    void send(Subscriber &subscriber, const QByteArray &bytes);
    void drop(HttpConnection *connection, const char *event, const QByteArray &data);
    void onKeepAlive();
    void onExpiryCheck();
    // The frame a subscriber at listenPath receives for change, or empty.
    static QByteArray frameFor(const Change &change, const QStringList &listenPath);

    Checker m_checker;
    QHash<HttpConnection *, Subscriber> m_subscribers;
    QTimer m_keepAlive;
    QTimer m_expiry;
    bool m_arrays = false;
};
