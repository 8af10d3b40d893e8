#include "resttransport.h"

#include "serverclock.h"

#include <QDateTime>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

RestTransport::RestTransport(QObject *parent)
    : QObject(parent)
{
}

RestReply::Failure RestTransport::failureOf(QNetworkReply::NetworkError error)
{
    switch (error) {
    // Nothing here aborts a request, so a cancelled one was cancelled by the transfer timeout.
    case QNetworkReply::TimeoutError:
    case QNetworkReply::OperationCanceledError:
        return RestReply::Failure::Timeout;
    // Errors that come before a single byte of the request could be sent.
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::SslHandshakeFailedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError:
    case QNetworkReply::ProtocolUnknownError:
        return RestReply::Failure::Unreachable;
    default:
        return RestReply::Failure::Network;
    }
}

RestTransport::~RestTransport()
{
    // The manager deletes its unfinished replies after this body has run; no callback may run
    // then, since the objects it belongs to are already half gone.
    for (QNetworkReply *reply : m_manager.findChildren<QNetworkReply *>())
        reply->disconnect(this);
}

namespace {

RestReply replyOf(QNetworkReply *reply)
{
    RestReply result;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid()) {
        ServerClock::noteDate(reply->rawHeader("Date"), QDateTime::currentMSecsSinceEpoch());
        result.status = status.toInt();
        result.body = reply->readAll();
    } else {
        // Nothing here aborts a request, so a cancelled one was cancelled by the transfer
        // timeout.
        const QNetworkReply::NetworkError error = reply->error();
        result.failure = RestTransport::failureOf(error);
        // The error's name, not errorString(): that text can quote the URL, and the URL can
        // carry a token.
        result.networkError = QString::fromLatin1(
            QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
    }
    return result;
}

} // namespace

void RestTransport::send(const QByteArray &verb, const QUrl &url, const QByteArray &contentType,
                         const QByteArray &body, QObject *context, Done done, Done late)
{
    QNetworkRequest request(url);
    // Listened to for a late answer, the request runs longer than its timeout; its own timer
    // then tells the timeout.
    request.setTransferTimeout(late ? LateAnswerMs : m_transferTimeoutMs);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_manager.sendCustomRequest(request, verb, body);
    const QPointer<QObject> guard(context);
    QTimer *silence = nullptr;
    if (late) {
        silence = new QTimer(reply);
        silence->setSingleShot(true);
        silence->setInterval(m_transferTimeoutMs);
        auto moved = [silence] {
            if (silence->isActive())
                silence->start();
        };
        connect(reply, &QNetworkReply::uploadProgress, silence, moved);
        connect(reply, &QNetworkReply::downloadProgress, silence, moved);
        connect(silence, &QTimer::timeout, this, [guard, done] {
            RestReply result;
            result.failure = RestReply::Failure::Timeout;
            result.networkError = QStringLiteral("TimeoutError");
            if (guard && done)
                done(result);
        });
        silence->start();
    }
    connect(reply, &QNetworkReply::finished, this, [reply, guard, silence, done, late] {
        reply->deleteLater();
        const RestReply result = replyOf(reply);
        if (silence && !silence->isActive()) {
            // Timeout was told already; what came after it is the late answer, unless the
            // request gave up for good.
            if (result.failure != RestReply::Failure::Timeout && guard)
                late(result);
            return;
        }
        if (silence)
            silence->stop();
        if (guard && done)
            done(result);
    });
}
