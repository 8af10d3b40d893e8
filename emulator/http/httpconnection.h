#pragma once

#include "httprequest.h"
#include "httpresponse.h"
#include "memorybudget.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>

class QTcpSocket;

// One client connection: parses HTTP/1.1 requests one at a time (the next request is not
// read until the current one has been answered, which keeps pipelined replies in order),
// enforces the size and time limits, and can be turned into an open event stream.
//
// It reads from the socket only what the request in progress needs: a head, then the body the
// head announces. While a request is being answered nothing is read, so a client that keeps
// sending is held back by TCP rather than buffered. Each head goes to the head check before
// any of its body is read; a refused request's body is skipped as it arrives, never kept.
// What the connection buffers (the request, the reply not yet sent) is drawn from the memory
// budget. A body is charged as its bytes arrive, never for what a head announces, within the
// share of one connection and of its account (or, without one, its client's address); a body
// that does not fit is answered with 503 and the connection closed.
// Lives on the server's thread; all calls must be made there.
class HttpConnection final : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qsizetype maxHeaderBytes = 64 * 1024;
        qsizetype maxBodyBytes = 16 * 1024 * 1024;
        int headTimeoutMs = 5000;     // a request's head must arrive within this time
        int requestTimeoutMs = 30000; // a request must arrive whole within this time
        int idleTimeoutMs = 120000;   // keep-alive connections with no request are closed
    };
    // Looks at a request before its body is read: a response refuses it, nullopt lets the
    // body be read and the request handed out. It may name the account the body is charged to.
    using HeadCheck = std::function<std::optional<HttpResponse>(HttpRequest &head)>;

    HttpConnection(QTcpSocket *socket, const Limits &limits, HeadCheck headCheck,
                   MemoryBudget *budget, QObject *parent);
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

    // The client's network address, as text.
    QString clientAddress() const;

    // Neither in the middle of a request nor streaming, as far as it has read, and for how long.
    bool isIdle() const;
    qint64 idleMs() const { return m_idleSince.elapsed(); }
    // How long the head now arriving has been on its way; -1 when no head is arriving.
    qint64 headMs() const;
    // The client has sent what is not read yet, here or in the kernel (a system call).
    bool hasUnreadInput() const;

Q_SIGNALS:
    void requestReceived(HttpConnection *connection, const HttpRequest &request);
    void closed(HttpConnection *connection);
    // Some of what was written has reached the peer (for streams that feed a little at a time).
    void bytesSent(HttpConnection *connection);

private:
    void onReadyRead();
    void readAndProcess();
    void processBuffer();
    bool parseHead(qsizetype headEnd);
    void refuse(const HttpResponse &response); // before the body, which is then skipped
    void fail(int status, const char *message);
    void startRequestClock(); // the first bytes of a request are here
    void onBytesWritten();
    void onTimeout();
    void finish();

    QTcpSocket *m_socket;
    Limits m_limits;
    HeadCheck m_headCheck;
    QByteArray m_buffer;
    HttpRequest m_current;
    qsizetype m_bodyLength = -1; // -1 while the head is not parsed yet
    qint64 m_skip = 0;           // bytes of a refused body still to be dropped
    bool m_busy = false;         // a request was handed out and is not answered yet
    bool m_keepAlive = true;
    bool m_streaming = false;
    bool m_closing = false;
    bool m_finished = false;
    QTimer m_timer;
    QElapsedTimer m_idleSince;
    QElapsedTimer m_requestSince;   // the first byte of the request in progress
    QByteArray m_address;           // the client's, which owns what comes before an account
    MemoryBudget::Lease m_inLease;  // the buffered request
    MemoryBudget::Lease m_outLease; // written and not yet sent
};
