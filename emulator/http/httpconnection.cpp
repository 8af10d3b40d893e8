#include "httpconnection.h"

#include "httpstatus.h"

#include <QJsonObject>
#include <QTcpSocket>
#include <algorithm>
#include <cctype>
#include <utility>

#ifdef Q_OS_UNIX
#include <sys/ioctl.h>
#endif

namespace {

// Read from the socket in pieces of at most this much, and let Qt buffer no more than it
// below us: what a client sends beyond that waits in the kernel, and TCP holds it back.
constexpr qint64 ReadChunk = 64 * 1024;

// What the kernel may hold of an event stream not yet taken by its client (it doubles this).
constexpr int StreamSendBuffer = 128 * 1024;

bool isTokenChar(char c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
        return true;
    default:
        return false;
    }
}

bool isToken(QByteArrayView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar);
}

bool isControl(char ch)
{
    const auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7f;
}

QByteArrayView trimmedSpace(QByteArrayView text)
{
    while (!text.isEmpty() && (text.front() == ' ' || text.front() == '\t'))
        text = text.sliced(1);
    while (!text.isEmpty() && (text.back() == ' ' || text.back() == '\t'))
        text.chop(1);
    return text;
}

} // namespace

HttpConnection::HttpConnection(QTcpSocket *socket, const Limits &limits, HeadCheck headCheck,
                               MemoryBudget *budget, QObject *parent)
    : QObject(parent)
    , m_socket(socket)
    , m_limits(limits)
    , m_headCheck(std::move(headCheck))
    , m_inLease(budget)
    , m_outLease(budget)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(ReadChunk);
    m_address = "address " + m_socket->peerAddress().toString().toUtf8();
    m_inLease.setOwner(m_address);
    m_idleSince.start();
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &HttpConnection::onTimeout);
    connect(m_socket, &QTcpSocket::readyRead, this, &HttpConnection::onReadyRead);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HttpConnection::onBytesWritten);
    connect(m_socket, &QTcpSocket::disconnected, this, &HttpConnection::finish);
    m_timer.start(m_limits.idleTimeoutMs);
    if (m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HttpConnection::onReadyRead, Qt::QueuedConnection);
}

HttpConnection::~HttpConnection() = default;

QString HttpConnection::clientAddress() const
{
    return m_socket->peerAddress().toString();
}

bool HttpConnection::isIdle() const
{
    return !m_busy && !m_streaming && !m_closing && m_buffer.isEmpty() && m_bodyLength < 0 &&
           m_skip == 0;
}

void HttpConnection::startRequestClock()
{
    m_requestSince.start();
    m_timer.start(m_limits.headTimeoutMs);
}

qint64 HttpConnection::headMs() const
{
    if (m_busy || m_streaming || m_closing || m_bodyLength >= 0 || m_skip > 0 ||
        m_buffer.isEmpty() || !m_requestSince.isValid())
        return -1;
    return m_requestSince.elapsed();
}

bool HttpConnection::hasUnreadInput() const
{
    if (m_socket->bytesAvailable() > 0)
        return true;
#ifdef Q_OS_UNIX
    int pending = 0;
    return ::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &pending) == 0 && pending > 0;
#else
    return false;
#endif
}

void HttpConnection::onReadyRead()
{
    if (m_closing)
        return;
    if (m_streaming) {
        m_socket->skip(m_socket->bytesAvailable()); // a stream's client has nothing more to say
        return;
    }
    readAndProcess();
}

void HttpConnection::readAndProcess()
{
    for (;;) {
        processBuffer();
        if (m_busy || m_closing || m_streaming)
            return;
        const qint64 available = m_socket->bytesAvailable();
        if (available <= 0)
            return;
        if (m_skip > 0) {
            m_skip -= m_socket->skip(qMin(m_skip, available));
            continue;
        }
        // A head may not be longer than the limit, and a body not longer than announced.
        const qint64 wanted = m_bodyLength < 0 ? m_limits.maxHeaderBytes + 4 - m_buffer.size()
                                               : m_bodyLength - m_buffer.size();
        const qint64 n = qMin(qMin(wanted, available), ReadChunk);
        if (n <= 0)
            return;
        if (m_buffer.isEmpty() && m_bodyLength < 0)
            startRequestClock();
        // The buffer grows as bytes come, by doubling up to what the head announced, and the
        // budget is charged for the room it takes: nothing is set aside for what has not come.
        const qsizetype had = m_buffer.size();
        if (had + n > m_buffer.capacity()) {
            const qint64 end = m_bodyLength < 0 ? m_limits.maxHeaderBytes + 4 : m_bodyLength;
            const qint64 room = qMax<qint64>(
                had + n, qMin<qint64>(qMax<qint64>(2 * m_buffer.capacity(), ReadChunk), end));
            if (!m_inLease.trySet(qMax<qint64>(m_inLease.size(), room))) {
                fail(HttpStatus::ServiceUnavailable, "The server is busy; try again later");
                return;
            }
            m_buffer.reserve(room);
        }
        // Straight into the buffer: each byte of a body is copied in once, and again only
        // when the buffer doubles.
        m_buffer.resize(had + n);
        const qint64 got = m_socket->read(m_buffer.data() + had, n);
        m_buffer.resize(had + qMax<qint64>(got, 0));
    }
}

void HttpConnection::processBuffer()
{
    while (!m_busy && !m_closing && !m_streaming) {
        if (m_skip > 0) {
            const qint64 n = qMin<qint64>(m_skip, m_buffer.size());
            m_buffer.remove(0, n);
            m_skip -= n;
            if (m_skip > 0)
                return;
            if (m_buffer.isEmpty())
                m_timer.start(m_limits.idleTimeoutMs);
            else
                startRequestClock();
        }
        if (m_bodyLength < 0) {
            const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
            if (headEnd < 0) {
                if (m_buffer.size() >= m_limits.maxHeaderBytes + 4)
                    fail(HttpStatus::RequestHeaderFieldsTooLarge, "Request headers are too large");
                return;
            }
            if (headEnd > m_limits.maxHeaderBytes) {
                fail(HttpStatus::RequestHeaderFieldsTooLarge, "Request headers are too large");
                return;
            }
            if (!parseHead(headEnd))
                return;
            m_buffer.remove(0, headEnd + 4);
            m_current.account = m_address;
            if (m_headCheck) {
                if (std::optional<HttpResponse> refusal = m_headCheck(m_current)) {
                    refuse(*refusal);
                    return;
                }
            }
            // The body is charged to the account the head named, as it arrives.
            m_inLease.setOwner(m_current.account);
            // The head came in time; the whole request has what is left of its own limit.
            m_timer.start(
                int(qMax<qint64>(0, m_limits.requestTimeoutMs - m_requestSince.elapsed())));
            if (m_bodyLength > 0 && m_current.header("expect").toLower() == "100-continue")
                m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
        }
        if (m_buffer.size() < m_bodyLength)
            return;
        if (m_buffer.size() == m_bodyLength) {
            m_current.body = std::exchange(m_buffer, QByteArray());
        } else {
            m_current.body = m_buffer.left(m_bodyLength);
            m_buffer.remove(0, m_bodyLength);
        }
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
    // RFC 9112: anything that could be read two ways (and so be read differently by a proxy in
    // front) is refused, and the connection closed behind it.
    const QByteArrayView head(m_buffer.constData(), headEnd);
    if (head.contains('\0') || head.count('\r') != head.count('\n')) {
        fail(HttpStatus::BadRequest, "A bare CR, LF or NUL in the request head");
        return false;
    }
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QByteArrayView requestLine = lineEnd < 0 ? head : head.first(lineEnd);
    const qsizetype sp1 = requestLine.indexOf(' ');
    const qsizetype sp2 = sp1 < 0 ? -1 : requestLine.indexOf(' ', sp1 + 1);
    const QByteArrayView method = sp1 < 0 ? QByteArrayView() : requestLine.first(sp1);
    const QByteArrayView target =
        sp2 < 0 ? QByteArrayView() : requestLine.sliced(sp1 + 1, sp2 - sp1 - 1);
    const QByteArrayView version = sp2 < 0 ? QByteArrayView() : requestLine.sliced(sp2 + 1);
    if (!isToken(method) || target.isEmpty() || target.front() != '/' ||
        std::any_of(target.begin(), target.end(),
                    [](char c) { return c == ' ' || isControl(c); }) ||
        version.size() != 8 || !version.startsWith("HTTP/") || version[6] != '.' ||
        !std::isdigit(static_cast<unsigned char>(version[5])) ||
        !std::isdigit(static_cast<unsigned char>(version[7]))) {
        fail(HttpStatus::BadRequest, "Malformed request line");
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        fail(HttpStatus::HttpVersionNotSupported, "Only HTTP/1.1 and HTTP/1.0 are spoken here");
        return false;
    }
    m_current = HttpRequest();
    m_current.method = method.toByteArray();
    m_current.target = target.toByteArray();
    const qsizetype q = m_current.target.indexOf('?');
    m_current.path = q < 0 ? m_current.target : m_current.target.left(q);
    if (q >= 0)
        m_current.query.setQuery(QString::fromUtf8(m_current.target.mid(q + 1)));
    m_keepAlive = version == "HTTP/1.1";
    qint64 contentLength = -1;
    int hosts = 0;
    qsizetype at = lineEnd < 0 ? head.size() : lineEnd + 2;
    while (at < head.size()) {
        qsizetype end = head.indexOf("\r\n", at);
        if (end < 0)
            end = head.size();
        const QByteArrayView line = head.sliced(at, end - at);
        at = end + 2;
        const qsizetype colon = line.indexOf(':');
        if (line.startsWith(' ') || line.startsWith('\t')) {
            fail(HttpStatus::BadRequest, "Folded header lines are not accepted");
            return false;
        }
        if (colon <= 0 || !isToken(line.first(colon))) {
            fail(HttpStatus::BadRequest, "Malformed header line");
            return false;
        }
        const QByteArrayView value = trimmedSpace(line.sliced(colon + 1));
        if (std::any_of(value.begin(), value.end(),
                        [](char c) { return c != '\t' && isControl(c); })) {
            fail(HttpStatus::BadRequest, "A control character in a header value");
            return false;
        }
        QByteArray name = line.first(colon).toByteArray().toLower();
        if (name == "content-length") {
            bool ok = value.size() <= 15 && std::all_of(value.begin(), value.end(), [](char c) {
                          return c >= '0' && c <= '9';
                      });
            const qint64 length = ok ? value.toLongLong(&ok) : -1;
            if (!ok || (contentLength >= 0 && length != contentLength)) {
                fail(HttpStatus::BadRequest, "Malformed Content-Length");
                return false;
            }
            contentLength = length;
        } else if (name == "host") {
            ++hosts;
        } else if (name == "transfer-encoding") {
            fail(HttpStatus::LengthRequired, "Send the body with a Content-Length");
            return false;
        } else if (name == "connection") {
            const QByteArray v = value.toByteArray().toLower();
            if (v.contains("close"))
                m_keepAlive = false;
            else if (v.contains("keep-alive"))
                m_keepAlive = true;
        }
        m_current.headers.append({std::move(name), value.toByteArray()});
    }
    // RFC 9112, 3.2: an HTTP/1.1 request has exactly one Host, an HTTP/1.0 one at most one.
    if (hosts > 1 || (hosts == 0 && version == "HTTP/1.1")) {
        fail(HttpStatus::BadRequest, "A request must have one Host header");
        return false;
    }
    contentLength = qMax<qint64>(0, contentLength);
    if (contentLength > m_limits.maxBodyBytes) {
        fail(HttpStatus::ContentTooLarge, "Request body is too large");
        return false;
    }
    m_bodyLength = contentLength;
    return true;
}

void HttpConnection::refuse(const HttpResponse &response)
{
    // The body is not wanted: drop it as it comes, so the connection stays in step. A client
    // that waits for 100 Continue may never send it, so that connection is closed instead.
    if (m_current.header("expect").toLower() == "100-continue")
        m_keepAlive = false;
    m_skip = m_bodyLength;
    m_bodyLength = -1;
    m_current = HttpRequest();
    m_busy = true;
    respond(response);
}

void HttpConnection::fail(int status, const char *message)
{
    // A request that cannot be read leaves the connection in an unknown state: answer and close.
    m_keepAlive = false;
    HttpResponse response = HttpResponse::json(
        status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(message)}});
    m_busy = true;
    respond(response);
}

void HttpConnection::respond(const HttpResponse &response)
{
    if (m_closing || m_streaming || !m_busy)
        return;
    // The body goes in as it is: the socket's buffer shares a large one instead of copying it.
    m_socket->write(response.head(m_keepAlive));
    if (!response.body.isEmpty())
        m_socket->write(response.body);
    m_outLease.set(m_socket->bytesToWrite());
    if (!m_keepAlive)
        m_buffer.clear(); // nothing more is read: what came of a refused body goes now
    m_inLease.set(m_buffer.size());
    m_inLease.setOwner(m_address);
    m_busy = false;
    m_idleSince.restart();
    if (!m_keepAlive) {
        close();
        return;
    }
    if (m_buffer.isEmpty() && m_skip == 0)
        m_timer.start(m_limits.idleTimeoutMs);
    else if (m_skip == 0)
        startRequestClock(); // the next request's first bytes came with this one
    else
        m_timer.start(m_limits.requestTimeoutMs);
    // What waits in the buffer or the socket is read now that the answer is out.
    QMetaObject::invokeMethod(this, &HttpConnection::readAndProcess, Qt::QueuedConnection);
}

void HttpConnection::beginEventStream()
{
    if (m_closing || m_streaming || !m_busy)
        return;
    m_streaming = true;
    m_busy = false;
    m_timer.stop();
    m_buffer.clear();
    m_inLease.set(0);
    // The kernel would otherwise let a stream's send buffer grow to megabytes, outside the
    // budget, and copy a large first value into it for every reader that does not read, while
    // everyone else waits. A stream rarely needs more in flight than this.
    m_socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, StreamSendBuffer);
    m_socket->write("HTTP/1.1 200 OK\r\n" + HttpResponse::dateLine() +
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
    m_outLease.set(m_socket->bytesToWrite());
}

qint64 HttpConnection::pendingBytes() const
{
    return m_socket->bytesToWrite();
}

void HttpConnection::onBytesWritten()
{
    m_outLease.set(m_socket->bytesToWrite());
    Q_EMIT bytesSent(this);
}

void HttpConnection::close()
{
    if (m_closing)
        return;
    m_closing = true;
    m_timer.stop();
    m_socket->disconnectFromHost(); // sends what is queued, then closes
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
    m_buffer.clear();
    m_inLease.set(0);
    m_outLease.set(0);
    Q_EMIT closed(this);
    deleteLater();
}

void HttpConnection::onTimeout()
{
    if (m_busy || m_streaming)
        return;
    if (m_buffer.isEmpty() && m_bodyLength < 0 && m_skip == 0) {
        close(); // idle keep-alive connection
        return;
    }
    fail(HttpStatus::RequestTimeout, "The request did not arrive in time");
}
