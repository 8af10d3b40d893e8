/*
 * A small blocking HTTP client for tests. A caller connects, writes the bytes request() builds to
 * the socket itself, and collects the answer with read(), which takes the head line by line and
 * then as many body bytes as Content-Length says.
 */
#include "rawhttp.h"

#include <QElapsedTimer>

namespace RawHttp {

Reply read(QTcpSocket &socket, int timeoutMs)
{
    // Takes no more off the socket than this one reply, so one pipelined behind it stays there.
    Reply reply;
    QByteArray statusLine;
    qint64 length = 0; // a reply without Content-Length has no body here
    bool headRead = false;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        while (!headRead && socket.canReadLine()) {
            const QByteArray line = socket.readLine();
            if (statusLine.isEmpty()) {
                statusLine = line;
            } else if (line == "\r\n") {
                headRead = true;
            } else if (line.toLower().startsWith("content-length:")) {
                // The name with its colon is 15 characters: "Content-Length: 12\r\n" leaves 12.
                length = line.mid(15).trimmed().toLongLong();
            }
        }
        if (headRead && socket.bytesAvailable() >= length) {
            // In "HTTP/1.1 200 OK" the three characters from index 9 are 200.
            reply.status = statusLine.mid(9, 3).toInt();
            reply.body = socket.read(length);
            reply.closed = socket.state() != QAbstractSocket::ConnectedState;
            return reply;
        }
        // Checked after parsing, so a reply already buffered when the connection closed is still
        // returned whole.
        if (socket.state() != QAbstractSocket::ConnectedState) {
            reply.closed = true;
            return reply;
        }
        const qint64 left = timeoutMs - timer.elapsed();
        if (left <= 0)
            return reply;
        // The result is not needed: the loop looks at the data, the state and the time again.
        socket.waitForReadyRead(int(left));
    }
}

std::unique_ptr<QTcpSocket> connect(quint16 port, int timeoutMs, const QString &source)
{
    auto socket = std::make_unique<QTcpSocket>();
    if (!source.isEmpty() && !socket->bind(QHostAddress(source)))
        return nullptr;
    socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket->waitForConnected(timeoutMs))
        return nullptr;
    return socket;
}

QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                   const QByteArray &extraHeaders)
{
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extraHeaders +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

} // namespace RawHttp
