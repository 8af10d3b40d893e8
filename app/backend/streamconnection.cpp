#include "streamconnection.h"

#include "restreply.h"
#include "resttransport.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// The event types the database sends. Others are skipped rather than failed on.
bool isKnownType(const QString &type)
{
    return type == QLatin1String("put") || type == QLatin1String("patch") ||
           type == QLatin1String("keep-alive") || type == QLatin1String("cancel") ||
           type == QLatin1String("auth_revoked");
}

// databaseErrorMessage() speaks of writes where the words differ.
QString messageFor(DatabaseError error, const QString &detail = {})
{
    switch (error) {
    case DatabaseError::PermissionDenied:
        return QCoreApplication::translate("StreamConnection",
                                           "This account may not read this location.");
    case DatabaseError::BadRequest:
        return QCoreApplication::translate("StreamConnection",
                                           "The database refused to send this location: %1")
            .arg(detail);
    case DatabaseError::NetworkError:
    case DatabaseError::ConnectionLost:
        return QCoreApplication::translate("StreamConnection", "The server cannot be reached.");
    case DatabaseError::Timeout:
        return QCoreApplication::translate("StreamConnection",
                                           "The server did not answer in time.");
    default:
        return databaseErrorMessage(error, detail);
    }
}

// A large event (a location's first put, tens of megabytes) passes through many buffers on its
// way in, and the allocator keeps the memory they leave free for later rather than returning
// it; once such an event has been handled, what is free is given back to the system, so that the
// app's memory settles near what the data takes.
class ReleaseAfterLargeEvent final {
public:
    explicit ReleaseAfterLargeEvent(const QList<EventStreamParser::Event> &events)
    {
        for (const EventStreamParser::Event &event : events)
            m_large = m_large || event.data.size() >= LargeEventBytes;
    }
    ~ReleaseAfterLargeEvent()
    {
#if defined(__GLIBC__)
        if (m_large)
            malloc_trim(0);
#endif
    }
    ReleaseAfterLargeEvent(const ReleaseAfterLargeEvent &) = delete;
    ReleaseAfterLargeEvent &operator=(const ReleaseAfterLargeEvent &) = delete;

private:
    static constexpr qsizetype LargeEventBytes = qsizetype(8) * 1024 * 1024;
    bool m_large = false;
};

} // namespace

StreamConnection::StreamConnection(QNetworkAccessManager *manager, const QUrl &url,
                                   int idleTimeoutMs, QObject *parent)
    : QObject(parent)
{
    QNetworkRequest request(url);
    request.setRawHeader("Accept", "text/event-stream");
    request.setRawHeader("Cache-Control", "no-cache");
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    // Server-sent events are read over HTTP/1.1 by every client of the service.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setTransferTimeout(idleTimeoutMs);
    m_reply = manager->get(request);
    connect(m_reply, &QNetworkReply::readyRead, this, &StreamConnection::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &StreamConnection::onFinished);
}

StreamConnection::~StreamConnection()
{
    close();
}

void StreamConnection::close()
{
    m_done = true;
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}

bool StreamConnection::checkOpened()
{
    if (m_opened)
        return true;
    if (!m_reply)
        return false;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid() || status.toInt() != 200)
        return false; // an error reply: its body is read once it is complete
    const QByteArray type = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    if (!type.trimmed().toLower().startsWith("text/event-stream")) {
        // Someone in between ignored the Accept header and sent something else.
        fail(DatabaseError::UnexpectedReply,
             messageFor(DatabaseError::UnexpectedReply, QStringLiteral("not an event stream")));
        return false;
    }
    m_opened = true;
    return true;
}

void StreamConnection::onReadyRead()
{
    if (m_done || !checkOpened())
        return;
    Q_EMIT traffic();
    if (m_done)
        return;
    QList<EventStreamParser::Event> events = m_parser.feed(m_reply->readAll());
    const ReleaseAfterLargeEvent release(events);
    for (EventStreamParser::Event &event : events) {
        if (!isKnownType(event.type))
            continue;
        // Moved: the children of a large put keep the event's buffer, not a copy of it.
        const StreamMessage message = StreamMessage::parse(event.type, std::move(event.data));
        if (message.kind == StreamMessage::Kind::KeepAlive)
            continue;
        if (message.kind == StreamMessage::Kind::Invalid) {
            fail(DatabaseError::UnexpectedReply,
                 messageFor(DatabaseError::UnexpectedReply, message.text));
            return;
        }
        Q_EMIT received(message);
        if (m_done) // the receiver closed us
            return;
    }
    if (m_parser.hasError())
        fail(DatabaseError::UnexpectedReply,
             messageFor(DatabaseError::UnexpectedReply, m_parser.errorString()));
}

void StreamConnection::onFinished()
{
    if (m_done)
        return;
    // Whatever arrived last is read first: the stream may have ended with a cancel. (After the
    // idle timeout the reply is closed and holds nothing.)
    if (m_reply->isReadable()) {
        onReadyRead();
        if (m_done)
            return;
    }
    const QNetworkReply::NetworkError error = m_reply->error();
    // The error's name, not errorString(): that text can quote the URL and so the token.
    const QString errorName =
        QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
    // Nothing here aborts a request except the idle timeout.
    const bool timedOut =
        error == QNetworkReply::TimeoutError || error == QNetworkReply::OperationCanceledError;
    if (m_opened) {
        if (timedOut)
            fail(DatabaseError::Timeout,
                 QCoreApplication::translate("StreamConnection",
                                             "The event stream went silent for too long."));
        else if (error == QNetworkReply::NoError)
            fail(DatabaseError::NetworkError,
                 QCoreApplication::translate("StreamConnection",
                                             "The server ended the event stream."));
        else
            fail(DatabaseError::NetworkError,
                 QCoreApplication::translate("StreamConnection",
                                             "The event stream was cut off (%1).")
                     .arg(errorName));
        return;
    }
    RestReply reply;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        reply.status = status.toInt();
        reply.body = m_reply->readAll();
    } else {
        reply.failure = RestTransport::failureOf(error);
    }
    DatabaseError code = databaseErrorFromReply(reply);
    if (code == DatabaseError::None)
        code = DatabaseError::UnexpectedReply; // a success that was no stream
    if (code == DatabaseError::ConnectionLost)
        code = DatabaseError::NetworkError; // a read: nothing can have half happened
    if (reply.failure != RestReply::Failure::None) {
        fail(code, messageFor(code) + QStringLiteral(" (%1)").arg(errorName));
        return;
    }
    fail(code, messageFor(code, code == DatabaseError::UnexpectedReply
                                    ? QStringLiteral("HTTP %1").arg(reply.status)
                                    : databaseReplyMessage(reply.body)));
}

void StreamConnection::fail(DatabaseError error, const QString &message)
{
    if (m_done)
        return;
    close();
    Q_EMIT failed(error, message);
}
