#include "streamregistry.h"

#include "backendendpoints.h"
#include "databaseclient.h"
#include "locationstream.h"

#include <QHostAddress>
#include <QNetworkInformation>
#include <QPointer>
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
                setNetworkReachable(reachability !=
                                    QNetworkInformation::Reachability::Disconnected);
            });
}

void StreamRegistry::setNetworkReachable(bool reachable)
{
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

StreamRegistry *StreamRegistry::of(DatabaseClient *client)
{
    auto *registry = client->findChild<StreamRegistry *>(QString(), Qt::FindDirectChildrenOnly);
    return registry ? registry : new StreamRegistry(client);
}

LocationStream *StreamRegistry::acquire(const QStringList &path)
{
    LocationStream *&stream = m_streams[path];
    if (!stream)
        stream = new LocationStream(this, path);
    return stream;
}

void StreamRegistry::release(LocationStream *stream)
{
    const auto it = m_streams.find(stream->path());
    if (it != m_streams.end() && it.value() == stream)
        m_streams.erase(it);
}
