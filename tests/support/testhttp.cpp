/*
 * Sends HTTP requests and waits for the answer in a local event loop, so that a test can read as
 * straight-line code. request() does the transfer; postJson() serialises an object for it,
 * signUp() and signIn() build on that, and idToken() chains the two. Failures are told by the
 * fields of the Reply.
 */
#include "testhttp.h"

#include <QBuffer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTimer>

QJsonValue TestHttp::Reply::json() const
{
    QJsonParseError error;
    // The brackets make a bare value a valid document: a body of 5 is parsed as [5], and at(0)
    // gives 5. An empty body becomes [], where at(0) is undefined.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + body + "]", &error);
    if (error.error != QJsonParseError::NoError)
        return QJsonValue(QJsonValue::Undefined);
    return doc.array().at(0);
}

QByteArray TestHttp::Reply::header(const QByteArray &name) const
{
    for (const auto &h : headers) {
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    }
    return {};
}

TestHttp::Reply TestHttp::request(const QByteArray &method, const QString &url,
                                  const QByteArray &body, const Headers &headers, int timeoutMs)
{
    QNetworkRequest request{QUrl(url)};
    bool hasContentType = false;
    for (const auto &h : headers) {
        request.setRawHeader(h.first, h.second);
        if (h.first.compare("content-type", Qt::CaseInsensitive) == 0)
            hasContentType = true;
    }
    // The caller's own content type wins, in whatever case its name is spelt; JSON is the default
    // when there is a body.
    if (!hasContentType && !body.isEmpty())
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    QBuffer *buffer = new QBuffer;
    buffer->setData(body);
    QNetworkReply *reply = m_manager.sendCustomRequest(request, method, buffer);
    // The buffer has to live as long as the transfer reads from it, so the reply owns it and
    // deletes it with itself.
    buffer->setParent(reply);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // Without this check, a reply that had already finished would leave the loop waiting for the
    // timer.
    if (!reply->isFinished())
        loop.exec();
    Reply result;
    if (!reply->isFinished()) {
        reply->abort();
        result.networkError = QStringLiteral("timed out");
    }
    result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.body = reply->readAll();
    result.headers = reply->rawHeaderPairs();
    // An HTTP error such as 404 also sets error(), but since it has a status it is not reported as
    // a network error here.
    if (reply->error() != QNetworkReply::NoError && result.status == 0)
        result.networkError = reply->errorString();
    reply->deleteLater();
    return result;
}

TestHttp::Reply TestHttp::postJson(const QString &url, const QJsonValue &body)
{
    return request("POST", url, QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact));
}

TestHttp::Reply TestHttp::signUp(const QString &baseUrl, const QString &apiKey,
                                 const QString &email, const QString &password)
{
    return postJson(baseUrl +
                        QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp?key=") +
                        apiKey,
                    QJsonObject{{QStringLiteral("email"), email},
                                {QStringLiteral("password"), password},
                                {QStringLiteral("returnSecureToken"), true}});
}

TestHttp::Reply TestHttp::signIn(const QString &baseUrl, const QString &apiKey,
                                 const QString &email, const QString &password)
{
    return postJson(
        baseUrl +
            QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=") +
            apiKey,
        QJsonObject{{QStringLiteral("email"), email},
                    {QStringLiteral("password"), password},
                    {QStringLiteral("returnSecureToken"), true}});
}

QString TestHttp::idToken(const QString &baseUrl, const QString &apiKey, const QString &email,
                          const QString &password)
{
    Reply r = signIn(baseUrl, apiKey, email, password);
    // Any status but 200 leads to a sign-up with the same credentials, which covers an account
    // that does not exist yet. If no idToken comes back from that either, the result is an empty
    // string.
    if (r.status != 200)
        r = signUp(baseUrl, apiKey, email, password);
    return r.json().toObject().value(QStringLiteral("idToken")).toString();
}
