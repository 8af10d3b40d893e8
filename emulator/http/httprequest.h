#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QUrlQuery>

// One parsed HTTP/1.1 request. Header names are kept in lower case.
class HttpRequest final {
public:
    QByteArray method; // "GET", "PUT", ...
    QByteArray target; // as sent: "/a/b.json?auth=..."
    QByteArray path;   // target before '?', still percent-encoded
    QUrlQuery query;   // decoded query parameters
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Whose share of the memory budget the body draws from: the client's address, or the
    // signed-in account once the head check has found one.
    QByteArray account;

    // Value of the first header with this name (lower case), or empty.
    QByteArray header(const QByteArray &lowerCaseName) const;
    bool hasHeader(const QByteArray &lowerCaseName) const;
    QString queryValue(const QString &name) const; // fully decoded
    bool hasQuery(const QString &name) const { return query.hasQueryItem(name); }
};
