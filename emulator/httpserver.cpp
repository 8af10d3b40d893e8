/*
 * Accepts client sockets and wraps each in an HttpConnection, whose requests go to the one
 * handler.
 */
#include "httpserver.h"

#include <QTcpServer>
#include <QTcpSocket>

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_handler(std::move(handler))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    m_server->setMaxPendingConnections(1024);
    return m_server->listen(address, port);
}

QString HttpServer::errorString() const
{
    return m_server->errorString();
}

QHostAddress HttpServer::serverAddress() const
{
    return m_server->serverAddress();
}

quint16 HttpServer::serverPort() const
{
    return m_server->serverPort();
}

void HttpServer::onNewConnection()
{
    // One signal may stand for several waiting sockets, so the queue is emptied here.
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The connection keeps its own copy of the limits, so setLimits() affects later ones only.
        // It deletes itself when it ends.
        auto *connection = new HttpConnection(socket, m_limits, this);
        connect(connection, &HttpConnection::requestReceived, this,
                [this](HttpConnection *c, const HttpRequest &request) { m_handler(c, request); });
    }
}
