#pragma once

#include "databaseerror.h"
#include "eventstreamparser.h"
#include "streammessage.h"

#include <QObject>
#include <QPointer>
#include <QString>

class QNetworkAccessManager;
class QNetworkReply;
class QUrl;

// One HTTP request of a database event stream, from sending it until it ends: it checks the
// reply, reads the events as they arrive and hands on what they ask for. It never reconnects;
// that is for its owner to decide.
//
// Keep-alives are only counted as traffic. An event of a type the database may add later is
// skipped; a put or patch that cannot be read ends the request, since every later event would
// be applied to a cache that missed a write.
//
// Thread: create and use on the thread of its network manager (the GUI thread); signals
// arrive there.
class StreamConnection final : public QObject {
    Q_OBJECT

public:
    // Sends the request at once. url carries the ID token, so it is never logged. A stream
    // with no traffic at all for idleTimeoutMs (the server sends keep-alives well within
    // that) counts as dropped.
    StreamConnection(QNetworkAccessManager *manager, const QUrl &url, int idleTimeoutMs,
                     QObject *parent = nullptr);
    ~StreamConnection() override;

    // Ends the request; no signal is emitted afterwards.
    void close();

    // Whether the URL's token was issued moments ago (TokenResult::fresh).
    void setTokenFresh(bool fresh) { m_tokenFresh = fresh; }
    bool tokenFresh() const { return m_tokenFresh; }

Q_SIGNALS:
    // Bytes arrived, keep-alives included: the server is there.
    void traffic();
    // A put, patch, cancel or auth_revoked event.
    void received(const StreamMessage &message);
    // The request ended by itself: refused, failed, timed out, or the stream was closed by the
    // server. Emitted at most once, and nothing after it.
    void failed(DatabaseError error, const QString &message);

private:
    void onReadyRead();
    void onFinished();
    bool checkOpened(); // false once the request has failed
    void fail(DatabaseError error, const QString &message);

    QPointer<QNetworkReply> m_reply;
    EventStreamParser m_parser;
    bool m_opened = false; // the server answered 200 with an event stream
    bool m_done = false;   // failed or closed
    bool m_tokenFresh = false;
};
