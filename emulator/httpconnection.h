#pragma once

#include "httprequest.h"
#include "httpresponse.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

// One client connection: parses HTTP/1.1 requests one at a time (the next request is not
// read until the current one has been answered, which keeps pipelined replies in order),
// enforces the size and time limits, and can be turned into an open event stream.
// Lives on the server's thread; all calls must be made there.
class HttpConnection final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxHeaderBytes = 64 * 1024;
        qsizetype maxBodyBytes = 16 * 1024 * 1024;
        int requestTimeoutMs = 30000; // a request must arrive whole within this time
        int idleTimeoutMs = 120000;   // keep-alive connections with no request are closed
    };

    HttpConnection(QTcpSocket *socket, const Limits &limits, QObject *parent);
    ~HttpConnection() override;

    // Answers the request last handed out. Further requests are then read.
    void respond(const HttpResponse &response);

    // Answers the request last handed out with the headers of an open-ended event stream.
    // From then on the connection only carries write() data until it is closed.
    void beginEventStream();
    bool isEventStream() const { return m_streaming; }
    void write(const QByteArray &data);
    qint64 pendingBytes() const; // written but not yet sent to the peer
    void close();                // after what is queued has been sent
    void abort();                // at once, dropping what is queued

Q_SIGNALS:
    void requestReceived(HttpConnection *connection, const HttpRequest &request);
    void closed(HttpConnection *connection);

private:
    void onReadyRead();
    void processBuffer();
    bool parseHead(qsizetype headEnd);
    void fail(int status, const char *message);
    void onTimeout();
    void finish();

    QTcpSocket *m_socket;
    Limits m_limits;
    QByteArray m_buffer;
    HttpRequest m_current;
    qsizetype m_bodyLength = -1; // -1 while the head is not parsed yet
    bool m_busy = false;         // a request was handed out and is not answered yet
    bool m_keepAlive = true;
    bool m_streaming = false;
    bool m_closing = false;
    bool m_finished = false;
    QTimer m_timer;
};
