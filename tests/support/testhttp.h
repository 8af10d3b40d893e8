#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QString>

// Synchronous HTTP for tests, through Qt's own network client.
class TestHttp final {
public:
    struct Reply {
        int status = 0; // 0 when no HTTP reply arrived
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        QString networkError;
        QJsonValue json() const; // the body parsed as JSON (undefined if it is not)
        QByteArray header(const QByteArray &name) const;
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    Reply request(const QByteArray &method, const QString &url, const QByteArray &body = {},
                  const Headers &headers = {}, int timeoutMs = 20000);
    Reply get(const QString &url, const Headers &headers = {})
    {
        return request("GET", url, {}, headers);
    }
    Reply postJson(const QString &url, const QJsonValue &body);

    // Firebase Auth helpers against an emulator at baseUrl; return the parsed reply.
    Reply signUp(const QString &baseUrl, const QString &apiKey, const QString &email,
                 const QString &password);
    Reply signIn(const QString &baseUrl, const QString &apiKey, const QString &email,
                 const QString &password);
    // Signs in (or up) and returns the ID token, empty on failure.
    QString idToken(const QString &baseUrl, const QString &apiKey, const QString &email,
                    const QString &password);

private:
    QNetworkAccessManager m_manager;
};
