#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

class QJsonValue;

// One HTTP response with a complete body.
class HttpResponse final {
public:
    int status = 200;
    QByteArray contentType = "application/json; charset=utf-8";
    QList<QPair<QByteArray, QByteArray>> headers; // extra headers
    QByteArray body;

    HttpResponse() = default;
    HttpResponse(int statusCode, QByteArray bodyBytes);

    static HttpResponse json(int statusCode, const QJsonValue &value); // keys in database order
    static HttpResponse noContent();                                   // 204, empty body
    static QByteArray reasonPhrase(int statusCode);
    static QByteArray dateLine(); // "Date: <now, RFC 9110>\r\n"

    HttpResponse &withHeader(QByteArray name, QByteArray value);
    QByteArray serialize(bool keepAlive) const; // head and body
    QByteArray head(bool keepAlive) const;      // up to the blank line after the headers
};
