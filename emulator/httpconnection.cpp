/*
 * Turns the bytes of one socket into requests and writes the replies back. onReadyRead() collects
 * input in m_buffer, and processBuffer() cuts heads and bodies out of it and emits the requests.
 * m_busy then holds back parsing until respond() or beginEventStream() answers. One timer serves
 * both the idle limit and the arrival limit. close(), abort() and a disconnect by the client all
 * end in finish(), which announces the end once.
 */
#include "httpconnection.h"

#include <QJsonObject>
#include <QTcpSocket>

HttpConnection::HttpConnection(QTcpSocket *socket, const Limits &limits, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
{
    // The socket arrives as a child of the server that accepted it; taking it over makes it die
    // with this connection.
    m_socket->setParent(this);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    m_timer.start(m_limits.idleTimeoutMs);
    // Bytes that came before the connect above may raise no further readyRead. Handling them is
    // queued so that the creator can connect to requestReceived() first.
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

void HttpConnection::onReadyRead()
{
    if (m_closing)
        return;
    if (m_streaming) {
        m_socket->readAll(); // a stream's client has nothing more to say
        return;
    }
    // Time runs from the first bytes in an empty buffer; further pieces do not extend it while
    // earlier ones wait there.
    if (m_buffer.isEmpty() && !m_busy)
        m_timer.start(m_limits.requestTimeoutMs);
    m_buffer.append(m_socket->readAll());
    processBuffer();
}

void HttpConnection::processBuffer()
{
    while (!m_busy && !m_closing && !m_streaming) {
        if (m_bodyLength < 0) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (m_buffer.size() > m_limits.maxHeaderBytes)
                    fail(431, "Request headers are too large");
                return;
            }
            // A long head can also arrive complete in a single read, which the size check above
            // does not see.
            if (headEnd > m_limits.maxHeaderBytes) {
                fail(431, "Request headers are too large");
                return;
            }
            if (!parseHead(headEnd))
                return;
            m_buffer.remove(0, headEnd + 4);
        }
        if (m_buffer.size() < m_bodyLength)
            return;
        m_current.body = m_buffer.left(m_bodyLength);
        m_buffer.remove(0, m_bodyLength);
        // The state is settled before the signal because the handler may call respond() from
        // inside it, and respond() does nothing unless m_busy is set.
        m_bodyLength = -1;
        m_busy = true;
        m_timer.stop();
        HttpRequest request = std::move(m_current);
        m_current = HttpRequest();
        Q_EMIT requestReceived(this, request);
    }
}

bool HttpConnection::parseHead(qsizetype headEnd)
{
    const QByteArray head = m_buffer.left(headEnd);
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    if (requestLine.size() != 3 || !requestLine.at(2).startsWith("HTTP/1.") ||
        !requestLine.at(1).startsWith('/')) {
        fail(400, "Malformed request line");
        return false;
    }
    m_current = HttpRequest();
    m_current.method = requestLine.at(0);
    m_current.target = requestLine.at(1);
    const qsizetype q = m_current.target.indexOf('?');
    // "/a.json?x=1" gives the path "/a.json" and, below, the query "x=1".
    m_current.path = q < 0 ? m_current.target : m_current.target.left(q);
    if (q >= 0)
        m_current.query.setQuery(QString::fromUtf8(m_current.target.mid(q + 1)));
    // HTTP/1.0 closes after a reply by default and 1.1 stays open; a Connection header further
    // down can override either.
    const bool http10 = requestLine.at(2) == "HTTP/1.0";
    m_keepAlive = !http10;
    qint64 contentLength = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(400, "Malformed header line");
            return false;
        }
        QByteArray name = line.left(colon).trimmed().toLower();
        QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "content-length") {
            bool ok = false;
            contentLength = value.toLongLong(&ok);
            if (!ok || contentLength < 0) {
                fail(400, "Malformed Content-Length");
                return false;
            }
        } else if (name == "transfer-encoding" && value.toLower() != "identity") {
            // The end of a body is found by Content-Length alone, so a chunked one cannot be read.
            fail(411, "Send the body with a Content-Length");
            return false;
        } else if (name == "connection") {
            const QByteArray v = value.toLower();
            if (v.contains("close"))
                m_keepAlive = false;
            else if (v.contains("keep-alive"))
                m_keepAlive = true;
        }
        m_current.headers.append({std::move(name), std::move(value)});
    }
    if (contentLength > m_limits.maxBodyBytes) {
        fail(413, "Request body is too large");
        return false;
    }
    // Such a client holds its body back until told to go on. Coming after the size check, this
    // lets a body that is too large be refused before it is sent.
    if (contentLength > 0 && m_current.header("expect").toLower() == "100-continue")
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_bodyLength = contentLength;
    return true;
}

void HttpConnection::fail(int status, const char *message)
{
    // A request that cannot be read leaves the connection in an unknown state: answer and close.
    m_keepAlive = false;
    HttpResponse response = HttpResponse::json(
        status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(message)}});
    // respond() ignores calls while no request is pending, so an unreadable one is marked as
    // pending too.
    m_busy = true;
    respond(response);
}

void HttpConnection::respond(const HttpResponse &response)
{
    if (m_closing || m_streaming || !m_busy)
        return;
    m_socket->write(response.serialize(m_keepAlive));
    m_busy = false;
    if (!m_keepAlive) {
        close();
        return;
    }
    m_timer.start(m_buffer.isEmpty() ? m_limits.idleTimeoutMs : m_limits.requestTimeoutMs);
    // Queued, not called directly: with many pipelined requests answered at once, respond() and
    // processBuffer() would otherwise nest ever deeper.
    if (!m_buffer.isEmpty())
        QMetaObject::invokeMethod(this, &HttpConnection::processBuffer, Qt::QueuedConnection);
}

void HttpConnection::beginEventStream()
{
    if (m_closing || m_streaming || !m_busy)
        return;
    m_streaming = true;
    m_busy = false;
    m_timer.stop();
    m_buffer.clear();
    // No Content-Length is sent, as the length is unknown; closing the connection marks the end.
    m_socket->write("HTTP/1.1 200 OK\r\n"
                    "Content-Type: text/event-stream; charset=utf-8\r\n"
                    "Cache-Control: no-cache\r\n"
                    "Connection: close\r\n\r\n");
}

void HttpConnection::write(const QByteArray &data)
{
    if (m_closing)
        return;
    m_socket->write(data);
    // Hand events to the kernel now rather than on the next turn of the event loop: with many
    // streams, waiting for each socket's write notifier adds up to a visible delay.
    m_socket->flush();
}

qint64 HttpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_timer.stop();
    m_socket->disconnectFromHost(); // sends what is queued, then closes
    // A socket that was already unconnected emits no new disconnected(), so finish() is called
    // here. If the signal did come, m_finished makes this second call harmless.
    if (m_socket->state() == QAbstractSocket::UnconnectedState)
        finish();
}

void HttpConnection::abort()
{
    m_closing = true;
    m_socket->abort();
    finish();
}

void HttpConnection::finish()
{
    m_closing = true;
    m_timer.stop();
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT closed(this);
    // Deletion waits for the event loop, since callers up the stack, such as the loop in
    // processBuffer(), still read members after this returns.
    deleteLater();
}

void HttpConnection::onTimeout()
{
    if (m_busy || m_streaming)
        return;
    // An empty buffer alone does not mean idle: a parsed head has been removed from it, and
    // m_bodyLength of 0 or more shows that its body is still awaited.
    if (m_buffer.isEmpty() && m_bodyLength < 0) {
        close(); // idle keep-alive connection
        return;
    }
    fail(408, "The request did not arrive in time");
}
