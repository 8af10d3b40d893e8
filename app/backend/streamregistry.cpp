/*
 * Keeps one LocationStream per path in a hash and passes news about the network and the server on
 * to them. acquire() fills the hash and release() empties it, while reachability changes and
 * server answers fan out over a guarded copy of its values. Callers of probe() that overlap wait
 * in one list and are settled together by a single request.
 */
#include "streamregistry.h"

#include "backendendpoints.h"
#include "databaseclient.h"
#include "locationstream.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrlQuery>
#include <utility>

StreamRegistry::StreamRegistry(DatabaseClient *client)
    : QObject(client)
    , m_client(client)
{
    QNetworkInformation *network = QNetworkInformation::instance();
    if (!network || !network->supports(QNetworkInformation::Feature::Reachability))
        return;
    const QString host = m_client->endpoints().databaseUrl({}, {}).host();
    if (host == QLatin1String("localhost") || QHostAddress(host).isLoopback())
        return; // reachable whatever the network does
    connect(network, &QNetworkInformation::reachabilityChanged, this,
            [this](QNetworkInformation::Reachability reachability) {
                // Only Disconnected counts as unreachable; Unknown, Local and Site pass as
                // reachable, so a doubtful report drops no connection.
                setNetworkReachable(reachability !=
                                    QNetworkInformation::Reachability::Disconnected);
            });
}

void StreamRegistry::setNetworkReachable(bool reachable)
{
    // The exchange stores the new value and yields the old one, so a move from Local to Online,
    // true both times, ends here.
    if (reachable == std::exchange(m_networkReachable, reachable))
        return;
    // A stream may close itself while it reports (a subscriber detaches).
    QList<QPointer<LocationStream>> streams;
    for (LocationStream *stream : std::as_const(m_streams))
        streams.append(stream);
    for (const QPointer<LocationStream> &stream : std::as_const(streams)) {
        if (!stream)
            continue;
        if (reachable)
            stream->networkBack();
        else
            stream->networkLost();
    }
}

void StreamRegistry::serverAnswered()
{
    // Cleared before the streams are told, so that isServerAway() is already false inside their
    // callbacks.
    m_serverAway = false;
    QList<QPointer<LocationStream>> streams;
    for (LocationStream *stream : std::as_const(m_streams))
        streams.append(stream);
    for (const QPointer<LocationStream> &stream : std::as_const(streams)) {
        if (stream)
            stream->serverAnswered();
    }
}

void StreamRegistry::setSilenceProbe(int afterMs, int timeoutMs)
{
    m_silenceProbeAfterMs = afterMs;
    m_probeTimeoutMs = timeoutMs;
}

void StreamRegistry::probe(QObject *context, std::function<void(bool answered)> done)
{
    m_probeWaiters.append({context, std::move(done)});
    // The caller is counted after joining: the first sees 1 and sends the request, a second sees 2
    // and just waits.
    if (m_probeWaiters.size() > 1)
        return; // one is under way
    if (!m_probeManager)
        m_probeManager = new QNetworkAccessManager(this);
    // Without a token and shallow: the database answers at once, refusing or with keys only,
    // and the answer's head is all that counts.
    QUrl url = m_client->endpoints().databaseUrl({}, {});
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("shallow"), QStringLiteral("true"));
    url.setQuery(query);
    QNetworkRequest request(url);
    request.setTransferTimeout(m_probeTimeoutMs);
    QNetworkReply *reply = m_probeManager->get(request);
    // Runs when the head arrives and again at the end; the "told" property lets only the first
    // call count.
    auto answer = [this, reply](bool answered) {
        if (reply->property("told").toBool())
            return;
        reply->setProperty("told", true);
        // Emptied before the callbacks run, so one that probes again starts a new request instead
        // of waiting on this finished one.
        const auto waiters = std::exchange(m_probeWaiters, {});
        for (const auto &[guard, callback] : waiters) {
            if (guard)
                callback(answered);
        }
        if (answered)
            serverAnswered();
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, answer] {
        if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
            answer(true);
    });
    // The answer is small whatever it says; it is read to its end rather than cut off.
    connect(reply, &QNetworkReply::finished, this, [reply, answer] {
        // A timeout or failed connection leaves no status code and gives false; a 401 still counts
        // as an answer.
        answer(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
        reply->deleteLater();
    });
}

StreamRegistry *StreamRegistry::of(DatabaseClient *client)
{
    auto *registry = client->findChild<StreamRegistry *>(QString(), Qt::FindDirectChildrenOnly);
    return registry ? registry : new StreamRegistry(client);
}

LocationStream *StreamRegistry::acquire(const QStringList &path)
{
    // The reference is the hash's own slot, null for a new path, so m_streams must not change
    // until it is filled.
    LocationStream *&stream = m_streams[path];
    if (!stream)
        stream = new LocationStream(this, path);
    return stream;
}

void StreamRegistry::release(LocationStream *stream)
{
    const auto it = m_streams.find(stream->path());
    // The pointer is compared too, so a different stream now held under the same path stays.
    if (it != m_streams.end() && it.value() == stream)
        m_streams.erase(it);
}
