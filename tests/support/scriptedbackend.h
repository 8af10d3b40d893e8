#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <optional>

class QTcpSocket;

// A stand-in for the Auth and Database endpoints that a test scripts, for what a real server
// does only rarely: refusing or dropping a stream, revoking a token, going silent. It signs
// anyone in and refreshes tokens (each token it hands out is new: "token-1", "token-2", ...),
// and holds every event-stream request for the test to answer: with an error status, with an
// event stream and events pushed to it, or by closing the connection. Writes (PUT, PATCH,
// DELETE) are recorded and answered at once: 401 for a token the test declared refused, else
// 204. It reads a path the way some servers do: '+' as a space, then percent escapes.
//
// Thread: create and use on one thread with an event loop.
class ScriptedBackend final : public QObject {
    Q_OBJECT

public:
    struct Write {
        QByteArray method;
        QString path; // decoded as described above, without ".json"
        QString token;
    };
    struct Stream {
        QString path;  // as requested, without ".json" ("/TollGatePrice")
        QString token; // the auth= parameter
        QPointer<QTcpSocket> socket;
        bool answered = false;
        bool closed = false; // by either side
    };

    explicit ScriptedBackend(QObject *parent = nullptr);
    ~ScriptedBackend() override;

    bool listen();               // on 127.0.0.1 and a free port
    QString hostAndPort() const; // "127.0.0.1:PORT", for emulatorHost

    // When set, every stream request is answered at once with an event stream whose first
    // event is a put of this JSON text; otherwise requests wait for the test.
    void setAutoSnapshot(const std::optional<QByteArray> &json) { m_autoSnapshot = json; }

    const QList<Stream> &streams() const { return m_streams; }
    int openStreamCount() const; // answered with a stream and not closed by either side
    int refreshCount() const { return m_refreshes; }
    const QList<Write> &writes() const { return m_writes; }
    // Writes with any token handed out so far are refused, as after a revocation or expiry;
    // tokens from later refreshes are accepted.
    void refuseTokensSoFar() { m_refusedUpTo = m_tokens; }
    // Writes are recorded, then their connection is closed with no answer.
    void setDropWrites(bool drop) { m_dropWrites = drop; }
    // Requests other than sign-ins, streams and writes get no answer, as from a hung server
    // (otherwise 404).
    void setOthersUnanswered(bool unanswered) { m_othersUnanswered = unanswered; }
    int otherCount() const { return m_others; } // such requests so far
    // Replies carry a Date header of this machine's time plus offsetMs (none until set).
    void setDateOffset(qint64 offsetMs) { m_dateOffsetMs = offsetMs; }
    QString lastToken() const { return QStringLiteral("token-%1").arg(m_tokens); }

    // Answering stream request i.
    void respond(int i, int status, const QByteArray &body);
    void openStream(int i, const QByteArray &snapshotJson); // 200, then a put of the snapshot
    void send(int i, const QByteArray &event, const QByteArray &data);
    void sendRaw(int i, const QByteArray &bytes);
    void close(int i);

Q_SIGNALS:
    void streamRequested(int index);

private:
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body);
    void reply(QTcpSocket *socket, int status, const QByteArray &json);
    QByteArray dateHeader() const; // "Date: ...\r\n", or nothing
    QByteArray newToken();

    QTcpServer m_server;
    QList<Stream> m_streams;
    QList<Write> m_writes;
    int m_refusedUpTo = 0;
    bool m_dropWrites = false;
    bool m_othersUnanswered = false;
    int m_others = 0;
    std::optional<qint64> m_dateOffsetMs;
    std::optional<QByteArray> m_autoSnapshot;
    int m_tokens = 0;
    int m_refreshes = 0;
};
