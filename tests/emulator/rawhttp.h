#pragma once

#include <QByteArray>
#include <QString>
#include <QTcpSocket>
#include <memory>

// HTTP spoken byte for byte over a plain socket, for requests no well-behaved client would
// send and for watching what the emulator does with the connection.
namespace RawHttp {

struct Reply {
    int status = 0; // 0: no reply
    QByteArray body;
    bool closed = false; // the connection was closed when the reply had been read
};

// Reads one reply, or returns when the emulator closes the connection or timeoutMs pass.
// It does not wait for a close after the reply: a caller that expects one waits for it.
Reply read(QTcpSocket &socket, int timeoutMs);

// A socket connected to 127.0.0.1:port, or null. source: the local address to connect from
// (another loopback address, such as 127.0.0.2, stands for another client).
std::unique_ptr<QTcpSocket> connect(quint16 port, int timeoutMs, const QString &source = {});

// A whole HTTP/1.1 request with a Content-Length; extraHeaders are complete "Name: value\r\n"
// lines.
QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                   const QByteArray &extraHeaders = {});

} // namespace RawHttp
