#include "httpserver.h"

#include "httpresponse.h"
#include "httpstatus.h"

#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

constexpr int AcceptRetryMs = 100;
// A head on its way longer than this may be cut off to make room for a newcomer.
constexpr qint64 SlowHeadMs = 1000;
// What the kernel may hold of a connection's replies not yet taken by its client (it doubles it).
constexpr int SendBuffer = 128 * 1024;

} // namespace

HttpServer::HttpServer(Handler handler, QObject *parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
    , m_handler(std::move(handler))
{
    connect(m_server, &QTcpServer::newConnection, this, &HttpServer::onNewConnection);
    connect(m_server, &QTcpServer::acceptError, this, &HttpServer::onAcceptError);
    m_resume.setSingleShot(true);
    connect(&m_resume, &QTimer::timeout, m_server, &QTcpServer::resumeAccepting);
}

bool HttpServer::listen(const QHostAddress &address, quint16 port)
{
    m_server->setMaxPendingConnections(1024);
    // The kernel's queue of connections not yet accepted. At Qt's default of 50, a burst of
    // connections overflows it before the event loop comes round to accept them, and every
    // client behind the burst, honest ones too, waits a second for its connection to be retried.
    m_server->setListenBacklogSize(1024);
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

void HttpServer::onAcceptError()
{
    m_server->pauseAccepting();
    m_resume.start(AcceptRetryMs);
}

bool HttpServer::makeRoom()
{
    // The idlest first. One accepted in this same turn has not been read yet and looks idle,
    // though its request may already wait in the kernel: that client is not idle, and the next
    // is tried. Only the candidates are asked, so the system calls stay few.
    std::vector<std::pair<qint64, HttpConnection *>> idle;
    for (HttpConnection *c : std::as_const(m_connections)) {
        if (c->isIdle())
            idle.emplace_back(c->idleMs(), c);
    }
    std::sort(idle.begin(), idle.end(),
              [](const auto &a, const auto &b) { return a.first > b.first; });
    for (const auto &[ms, c] : idle) {
        if (c->hasUnreadInput())
            continue;
        m_connections.removeOne(c);
        c->close();
        return true;
    }
    // None idle: the head that has been longest on its way, if it has taken longer than any
    // client that means to send one would (a byte a second holds a place no longer).
    HttpConnection *slowest = nullptr;
    qint64 longest = SlowHeadMs - 1;
    for (HttpConnection *c : std::as_const(m_connections)) {
        const qint64 ms = c->headMs();
        if (ms > longest) {
            longest = ms;
            slowest = c;
        }
    }
    if (!slowest)
        return false;
    m_connections.removeOne(slowest);
    slowest->abort();
    return true;
}

void HttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= m_maxConnections && !makeRoom()) {
            static const QByteArray refusal =
                HttpResponse::json(HttpStatus::ServiceUnavailable,
                                   QJsonObject{{QStringLiteral("error"),
                                                QStringLiteral("Too many connections; try "
                                                               "again later")}})
                    .serialize(false);
            socket->write(refusal);
            socket->disconnectFromHost();
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
            else
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            continue;
        }
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // The kernel would let a connection's send buffer grow to megabytes for a client that
        // does not read, outside the memory budget; what does not fit waits in the connection's
        // own buffer, which the budget counts.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBuffer);
        auto *connection = new HttpConnection(socket, m_limits, m_headCheck, m_budget, this);
        m_connections.append(connection);
        connect(connection, &HttpConnection::closed, this,
                [this](HttpConnection *c) { m_connections.removeOne(c); });
        connect(connection, &HttpConnection::requestReceived, this,
                [this](HttpConnection *c, const HttpRequest &request) { m_handler(c, request); });
    }
}
