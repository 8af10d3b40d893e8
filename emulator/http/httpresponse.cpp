/*
 * Builds replies and turns them into the bytes that go on the wire. json() and noContent() make
 * the object, withHeader() adds to it, and serialize() joins head() and the body. The length is
 * taken from the body when the head is made, so the body must not change after that.
 */
#include "httpresponse.h"

#include "jsonwriter.h"

#include <QDateTime>
#include <QJsonValue>
#include <QLocale>

HttpResponse::HttpResponse(int statusCode, QByteArray bodyBytes)
    : status(statusCode)
    , body(std::move(bodyBytes))
{
}

HttpResponse HttpResponse::json(int statusCode, const QJsonValue &value)
{
    return HttpResponse(statusCode, JsonWriter::write(value));
}

HttpResponse HttpResponse::noContent()
{
    HttpResponse r(204, QByteArray());
    // An empty type makes head() leave out the Content-Type line; otherwise the JSON default would
    // be sent.
    r.contentType.clear();
    return r;
}

HttpResponse &HttpResponse::withHeader(QByteArray name, QByteArray value)
{
    // Appends without looking for an equal name, so adding one twice sends two lines.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

QByteArray HttpResponse::reasonPhrase(int statusCode)
{
    switch (statusCode) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 304:
        return "Not Modified";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 411:
        return "Length Required";
    case 412:
        return "Precondition Failed";
    case 413:
        return "Payload Too Large";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    default:
        // An unlisted code such as 429 gives "HTTP/1.1 429 Status"; clients go by the number.
        return "Status";
    }
}

QByteArray HttpResponse::dateLine()
{
    // Made once a second: a reply's head is written thousands of times a second under load.
    thread_local qint64 second = -1;
    // Kept per thread, so no lock is needed; the starting -1 matches no current time, so the first
    // call fills the line.
    thread_local QByteArray line;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const qint64 current = now.toSecsSinceEpoch();
    if (current != second) {
        second = current;
        // The C locale keeps day and month names in English, as HTTP dates need, whatever the
        // system's language.
        line = "Date: " +
               QLocale::c()
                   .toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
                   .toLatin1() +
               "\r\n";
    }
    return line;
}

QByteArray HttpResponse::head(bool keepAlive) const
{
    QByteArray out;
    out.reserve(160);
    out.append("HTTP/1.1 ");
    out.append(QByteArray::number(status));
    out.append(' ');
    out.append(reasonPhrase(status));
    out.append("\r\n");
    // Clients keep their idea of the server's time from it.
    out.append(dateLine());
    if (!contentType.isEmpty()) {
        out.append("Content-Type: ");
        out.append(contentType);
        out.append("\r\n");
    }
    for (const auto &h : headers) {
        out.append(h.first);
        out.append(": ");
        out.append(h.second);
        out.append("\r\n");
    }
    out.append("Content-Length: ");
    out.append(QByteArray::number(body.size()));
    // The literal first ends the Content-Length line, then adds Connection and the blank line that
    // closes the head.
    out.append(keepAlive ? "\r\nConnection: keep-alive\r\n\r\n" : "\r\nConnection: close\r\n\r\n");
    return out;
}

QByteArray HttpResponse::serialize(bool keepAlive) const
{
    return head(keepAlive) + body;
}
