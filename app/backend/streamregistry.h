#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

class QNetworkAccessManager;

class DatabaseClient;
class LocationStream;

// The event streams of one DatabaseClient: one LocationStream per listened location, however
// many subscriptions share it. It is a child of the client and goes with it.
//
// Thread: the GUI thread, the thread of its DatabaseClient.
class StreamRegistry final : public QObject {
    Q_OBJECT

public:
    // The server sends a keep-alive every 30 s or so; three missed ones mean the connection is
    // gone even if no error says so.
    static constexpr int DefaultIdleTimeoutMs = 90000;

    // The client's registry, made on first use.
    static StreamRegistry *of(DatabaseClient *client);

    DatabaseClient *client() const { return m_client; }

    // The stream of the location at path, opened if none is.
    LocationStream *acquire(const QStringList &path);
    // The open stream of the location at path, or nullptr.
    LocationStream *find(const QStringList &path) const { return m_streams.value(path); }
    int streamCount() const { return int(m_streams.size()); }

    // How long a stream may go without any traffic before it is reopened. Applies to streams
    // opened afterwards.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }
    int idleTimeout() const { return m_idleTimeoutMs; }

    // Whether the platform can reach the network. When it says no, every stream drops its
    // connection at once instead of waiting out the idle timeout; when it says yes again, the
    // streams waiting to retry reconnect without waiting out their backoff. Fed by
    // QNetworkInformation when the program loaded a backend for it (a database on this
    // machine ignores it).
    void setNetworkReachable(bool reachable);

    // A request reached the server (a stream went live, a write or read was answered): every
    // stream waiting to retry reconnects now, instead of at the end of its backoff, and so does
    // every stream whose request went out while the server was away and has heard nothing since
    // (it may sit in a queue the server never reads: a hung server's backlog, a dropped SYN).
    void serverAnswered();
    // A stream found the server silent or unreachable: it counts as away until it answers.
    void serverAway() { m_serverAway = true; }
    bool isServerAway() const { return m_serverAway; }

    // How long a stream may hear nothing, keep-alives included, before the server is asked
    // whether it is still there (it sends a keep-alive every 30 s or so), and how long that
    // question may go unanswered before the stream counts as cut. Applies to streams opened
    // afterwards.
    static constexpr int DefaultSilenceProbeAfterMs = 31000;
    static constexpr int DefaultProbeTimeoutMs = 3000;
    void setSilenceProbe(int afterMs, int timeoutMs);
    int silenceProbeAfter() const { return m_silenceProbeAfterMs; }
    // Asks the server for an answer of no weight; done(true) when any HTTP answer came within
    // the probe timeout. Streams asking together share one request.
    void probe(QObject *context, std::function<void(bool answered)> done);

private:
    friend class LocationStream;
    explicit StreamRegistry(DatabaseClient *client);
    void release(LocationStream *stream); // it has no subscriptions left

    DatabaseClient *m_client;
    QHash<QStringList, LocationStream *> m_streams;
    int m_idleTimeoutMs = DefaultIdleTimeoutMs;
    bool m_networkReachable = true;
    bool m_serverAway = false;
    int m_silenceProbeAfterMs = DefaultSilenceProbeAfterMs;
    int m_probeTimeoutMs = DefaultProbeTimeoutMs;
    QList<std::pair<QPointer<QObject>, std::function<void(bool)>>> m_probeWaiters;
    QNetworkAccessManager *m_probeManager = nullptr;
};
