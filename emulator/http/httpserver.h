#pragma once

#include "httpconnection.h"

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <functional>

class MemoryBudget;
class QTcpServer;

// A small HTTP/1.1 server. Every complete request goes to the handler, which answers it now or
// later through HttpConnection::respond (or turns the connection into an event stream).
// Written for this emulator instead of QHttpServer, whose 6.4 release buffers a whole request
// body before any handler can refuse it, so a size limit could not bound memory.
//
// It holds at most maxConnections connections, a number kept below the process's limit of open
// files. When a new client comes at that number, the connection idle the longest is closed for
// it; when none is idle, the one whose head has been on its way longest, if for over a second;
// else the newcomer is told 503 and closed. When accepting fails all the same
// (the process is out of descriptors), accepting pauses for a moment instead of retrying at
// once: the failed connection stays in the kernel's queue, and retrying would spin.
class HttpServer final : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(HttpConnection *, const HttpRequest &)>;

    explicit HttpServer(Handler handler, QObject *parent = nullptr);

    void setLimits(const HttpConnection::Limits &limits) { m_limits = limits; }
    void setHeadCheck(HttpConnection::HeadCheck check) { m_headCheck = std::move(check); }
    void setMemoryBudget(MemoryBudget *budget) { m_budget = budget; }
    void setMaxConnections(int count) { m_maxConnections = count; }
    int maxConnections() const { return m_maxConnections; }
    int connectionCount() const { return int(m_connections.size()); }

    bool listen(const QHostAddress &address, quint16 port);
    QString errorString() const;
    QHostAddress serverAddress() const;
    quint16 serverPort() const;

private:
    void onNewConnection();
    void onAcceptError();
    bool makeRoom(); // false when every connection is busy

    QTcpServer *m_server;
    Handler m_handler;
    HttpConnection::HeadCheck m_headCheck;
    MemoryBudget *m_budget = nullptr;
    HttpConnection::Limits m_limits;
    int m_maxConnections = 1000;
    QList<HttpConnection *> m_connections; // oldest first
    QTimer m_resume;
};
