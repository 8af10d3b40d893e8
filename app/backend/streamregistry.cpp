#include "streamregistry.h"

#include "databaseclient.h"
#include "locationstream.h"

StreamRegistry::StreamRegistry(DatabaseClient *client)
    : QObject(client)
    , m_client(client)
{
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
