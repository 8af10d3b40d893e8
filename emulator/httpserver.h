#pragma once

#include "httpconnection.h"

#include <QHostAddress>
#include <QObject>
#include <functional>

class QTcpServer;

// A small HTTP/1.1 server. Every complete request goes to the handler, which answers it now or
// later through HttpConnection::respond (or turns the connection into an event stream).
// Written for this emulator instead of QHttpServer, whose 6.4 release buffers a whole request
// body before any handler can refuse it, so a size limit could not bound memory.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HttpConnection *, const HttpRequest &)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);

    void setLimits(const HttpConnection::Limits &limits) { m_limits = limits; }
    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

private:
    void onNewConnection();

    QTcpServer *m_server;
    Handler m_handler;
    HttpConnection::Limits m_limits;
};
