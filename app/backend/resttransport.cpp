#include "resttransport.h"

#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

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

void RestTransport::send(const QByteArray &verb, const QUrl &url, const QByteArray &contentType,
                         const QByteArray &body, QObject *context, Done done)
{
    QNetworkRequest request(url);
    request.setTransferTimeout(m_transferTimeoutMs);
    if (!contentType.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
    QNetworkReply *reply = m_manager.sendCustomRequest(request, verb, body);
    connect(reply, &QNetworkReply::finished, this,
            [reply, guard = QPointer<QObject>(context), done = std::move(done)] {
                reply->deleteLater();
                RestReply result;
                const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                if (status.isValid()) {
                    result.status = status.toInt();
                    result.body = reply->readAll();
                } else {
                    // Nothing here aborts a request, so a cancelled one was cancelled by the
                    // transfer timeout.
                    const QNetworkReply::NetworkError error = reply->error();
                    result.failure = RestTransport::failureOf(error);
                    // The error's name, not errorString(): that text can quote the URL, and the
                    // URL can carry a token.
                    result.networkError = QString::fromLatin1(
                        QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(error));
                }
                if (guard && done)
                    done(result);
            });
}
