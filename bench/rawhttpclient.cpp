/*
 * Sends a request, then gathers bytes in m_buffer until the headers and the body length they
 * announce are both there. Bytes beyond that reply stay buffered for the next call.
 */
#include "rawhttpclient.h"

bool RawHttpClient::connectTo(quint16 port)
{
    m_socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    return m_socket.waitForConnected(5000);
}

int RawHttpClient::request(const QByteArray &method, const QByteArray &target,
                           const QByteArray &body, QByteArray *replyBody)
{
    QByteArray out = method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n\r\n" + body;
    m_socket.write(out);
    for (;;) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd >= 0) {
            // Header names may come in either case, so the search runs on a lower-case copy.
            const QByteArray head = m_buffer.left(headEnd).toLower();
            const qsizetype cl = head.indexOf("content-length:");
            // A reply without the header counts as having no body; 15 is the length of
            // "content-length:".
            const qsizetype length =
                cl < 0 ? 0
                       : head.mid(cl + 15, head.indexOf('\r', cl) - cl - 15).trimmed().toLongLong();
            if (m_buffer.size() >= headEnd + 4 + length) {
                // In "HTTP/1.1 200 OK" the status is the three characters from index 9.
                const int status = m_buffer.mid(9, 3).toInt();
                if (replyBody)
                    *replyBody = m_buffer.mid(headEnd + 4, length);
                m_buffer.remove(0, headEnd + 4 + length);
                return status;
            }
        }
        if (!m_socket.waitForReadyRead(30000))
            return 0;
        m_buffer += m_socket.readAll();
    }
}
