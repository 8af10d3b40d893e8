#pragma once

#include <QByteArray>
#include <QTcpSocket>

// A blocking HTTP/1.1 client on one keep-alive connection, so the figures measure the server
// rather than a client stack. For use on a thread without an event loop.
class RawHttpClient final {
public:
    bool connectTo(quint16 port);
    // Sends one request and waits for the whole reply; returns the status (0 on failure).
    int request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                QByteArray *replyBody = nullptr);

private:
    QTcpSocket m_socket;
    QByteArray m_buffer;
};
