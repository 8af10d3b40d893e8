/*
 * Plays an HTTP backend on the local machine with scripted answers: sign-in and refresh hand out
 * numbered tokens, writes are recorded, and event streams stay open for a test to drive.
 * onReadyRead() cuts complete requests out of the received bytes and handle() chooses the answer.
 * A stream request is appended to m_streams and announced by streamRequested with its index, which
 * respond(), openStream(), send(), sendRaw() and close() then take.
 */
#include "scriptedbackend.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

ScriptedBackend::ScriptedBackend(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &ScriptedBackend::onNewConnection);
}

ScriptedBackend::~ScriptedBackend()
{
    for (const Stream &stream : std::as_const(m_streams)) {
        // Cuts the stream sockets' signals to this object while m_streams still exists, as their
        // handlers use it.
        if (stream.socket)
            stream.socket->disconnect(this);
    }
}

bool ScriptedBackend::listen()
{
    // Port 0 lets the system pick a free one, which hostAndPort() reports after a successful
    // listen().
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QString ScriptedBackend::hostAndPort() const
{
    return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort());
}

int ScriptedBackend::openStreamCount() const
{
    int count = 0;
    for (const Stream &stream : m_streams) {
        // A stream counts from openStream() until either side closes it. respond() sets answered
        // too, but its disconnectFromHost() takes the socket out of ConnectedState.
        if (stream.answered && stream.socket && !stream.closed &&
            stream.socket->state() == QAbstractSocket::ConnectedState)
            ++count;
    }
    return count;
}

void ScriptedBackend::onNewConnection()
{
    // One signal can stand for several waiting connections, so take them until none is left.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            for (Stream &stream : m_streams) {
                if (stream.socket == socket)
                    stream.closed = true;
            }
            socket->deleteLater();
        });
    }
}

void ScriptedBackend::onReadyRead(QTcpSocket *socket)
{
    // Requests are small; wait until the head and any body are complete.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    // The bytes may hold several requests or part of one. Each complete request is taken off the
    // front, and the rest waits in the socket's "pending" property for the next read.
    for (;;) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            break;
        const QByteArray head = buffer.left(headEnd);
        qsizetype length = 0;
        for (const QByteArray &line : head.split('\n')) {
            // 15 is the length of "content-length:". The split at '\n' leaves a '\r' at the end of
            // the line, which trimmed() removes. Without this header the length stays 0.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        // The 4 is the "\r\n\r\n" after the head: a head of 100 bytes with a body of 20 needs 124
        // bytes.
        if (buffer.size() < headEnd + 4 + length)
            break;
        const QByteArray body = buffer.mid(headEnd + 4, length);
        buffer.remove(0, headEnd + 4 + length);
        handle(socket, head, body);
    }
    // The socket still exists even if handle() aborted it, because deleteLater() only deletes it
    // from the event loop.
    socket->setProperty("pending", buffer);
}

void ScriptedBackend::handle(QTcpSocket *socket, const QByteArray &head, const QByteArray &body)
{
    Q_UNUSED(body)
    const QList<QByteArray> words = head.left(head.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromLatin1(words.value(1)));
    // The Accept header alone tells a stream from a plain GET, which falls through to the
    // unscripted requests below.
    const bool stream = head.toLower().contains("accept: text/event-stream");
    if (words.value(0) == "POST" &&
        target.path().endsWith(QLatin1String("accounts:signInWithPassword"))) {
        reply(socket, 200,
              QJsonDocument(QJsonObject{{"localId", "uid-1"},
                                        {"email", "user@example.com"},
                                        {"idToken", QString::fromLatin1(newToken())},
                                        {"refreshToken", "refresh-1"},
                                        {"expiresIn", "3600"},
                                        {"registered", true}})
                  .toJson(QJsonDocument::Compact));
    } else if (words.value(0) == "POST" && target.path().endsWith(QLatin1String("/v1/token"))) {
        ++m_refreshes;
        const QString token = QString::fromLatin1(newToken());
        reply(socket, 200,
              QJsonDocument(QJsonObject{{"access_token", token},
                                        {"id_token", token},
                                        {"refresh_token", "refresh-1"},
                                        {"expires_in", "3600"},
                                        {"token_type", "Bearer"},
                                        {"user_id", "uid-1"}})
                  .toJson(QJsonDocument::Compact));
    } else if (words.value(0) == "GET" && stream) {
        Stream s;
        // "/VehicleInfo.json?auth=token-1" gives the path "/VehicleInfo" and the token "token-1".
        s.path = target.path();
        s.path.chop(5); // ".json"
        s.token = QUrlQuery(target).queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded);
        s.socket = socket;
        m_streams.append(s);
        const int index = int(m_streams.size()) - 1;
        // With an automatic snapshot the stream is already open when streamRequested is emitted,
        // so a slot can send events at once.
        if (m_autoSnapshot)
            openStream(index, *m_autoSnapshot);
        Q_EMIT streamRequested(index);
    } else if (words.value(0) == "PUT" || words.value(0) == "PATCH" || words.value(0) == "DELETE") {
        Write write;
        write.method = words.value(0);
        QByteArray raw = words.value(1).left(words.value(1).indexOf('?'));
        // Must come before the decoding: "a+b%2Bc" becomes "a b+c", while the other order would
        // turn the encoded plus into a space too.
        raw.replace('+', ' ');
        write.path = QString::fromUtf8(QByteArray::fromPercentEncoding(raw));
        write.path.chop(5); // ".json"
        write.token = QUrlQuery(target).queryItemValue(QStringLiteral("auth"), QUrl::FullyDecoded);
        // Recorded before the outcome is chosen, so dropped and refused writes are in the list as
        // well.
        m_writes.append(write);
        // Tokens are numbered in the order they are issued, so with m_refusedUpTo at 2 "token-2"
        // is refused and "token-3" accepted. A token without a number counts as 0.
        const int number = write.token.mid(6).toInt(); // "token-N"
        if (m_dropWrites)
            socket->abort();
        else if (number <= m_refusedUpTo)
            reply(socket, 401, R"({"error":"Permission denied"})");
        else
            socket->write("HTTP/1.1 204 No Content\r\n" + dateHeader() +
                          "Content-Length: 0\r\n\r\n");
    } else {
        ++m_others;
        // The request is counted either way. Without an answer its connection stays open, as with
        // a server that hangs.
        if (!m_othersUnanswered)
            reply(socket, 404, R"({"error":"not scripted"})");
    }
}

void ScriptedBackend::reply(QTcpSocket *socket, int status, const QByteArray &json)
{
    // Content-Length marks the end of the answer, so the connection can stay open for the next
    // request.
    socket->write("HTTP/1.1 " + QByteArray::number(status) + " Scripted\r\n" + dateHeader() +
                  "Content-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(json.size()) + "\r\n\r\n" + json);
}

QByteArray ScriptedBackend::dateHeader() const
{
    // No offset means no Date header at all, while an offset of 0 gives the true time and 3600000
    // a clock one hour ahead.
    if (!m_dateOffsetMs)
        return {};
    // UTC matches the fixed 'GMT', and the C locale keeps the day and month names English, as HTTP
    // dates require.
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(*m_dateOffsetMs);
    return "Date: " +
           QLocale::c()
               .toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'"))
               .toLatin1() +
           "\r\n";
}

QByteArray ScriptedBackend::newToken()
{
    // Sign-in and refresh share this counter, so a higher number is a later token; the check
    // against m_refusedUpTo relies on that.
    return "token-" + QByteArray::number(++m_tokens);
}

void ScriptedBackend::respond(int i, int status, const QByteArray &body)
{
    Stream &stream = m_streams[i];
    stream.answered = true;
    if (!stream.socket)
        return;
    stream.socket->write("HTTP/1.1 " + QByteArray::number(status) +
                         " Scripted\r\nContent-Type: application/json\r\nConnection: close\r\n"
                         "Content-Length: " +
                         QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // Closes only after the buffered answer has been written.
    stream.socket->disconnectFromHost();
}

void ScriptedBackend::openStream(int i, const QByteArray &snapshotJson)
{
    Stream &stream = m_streams[i];
    stream.answered = true;
    if (!stream.socket)
        return;
    // Built in one piece: a snapshot can be large.
    QByteArray bytes;
    // The fixed text around the snapshot takes 150 bytes, so 200 spare ones avoid a second
    // allocation.
    bytes.reserve(snapshotJson.size() + 200);
    // There is no Content-Length, so the answer lasts until the connection closes. The snapshot
    // must be JSON on one line, since a line break would end the data field.
    bytes.append("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n"
                 "Cache-Control: no-cache\r\nConnection: close\r\n\r\n"
                 "event: put\ndata: {\"path\":\"/\",\"data\":");
    bytes.append(snapshotJson);
    bytes.append("}\n\n");
    stream.socket->write(bytes);
}

void ScriptedBackend::send(int i, const QByteArray &event, const QByteArray &data)
{
    // The blank line completes the event. As with the snapshot, data must be a single line.
    sendRaw(i, "event: " + event + "\ndata: " + data + "\n\n");
}

void ScriptedBackend::sendRaw(int i, const QByteArray &bytes)
{
    // The bytes go out unchanged, so a test can split an event over several calls. A stream that
    // close() has ended is skipped.
    if (QTcpSocket *socket = m_streams[i].socket)
        socket->write(bytes);
}

void ScriptedBackend::close(int i)
{
    if (QTcpSocket *socket = m_streams[i].socket) {
        // This also removes the handler that deletes the socket when it disconnects, hence the
        // deleteLater() below. openStreamCount() then skips the entry because its socket is null.
        socket->disconnect(this);
        socket->disconnectFromHost();
        socket->deleteLater();
    }
    m_streams[i].socket = nullptr;
}
