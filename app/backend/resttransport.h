#pragma once

#include "restreply.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QUrl>

#include <functional>

// Sends HTTP requests with a transfer timeout over its own connection pool and hands each one's
// outcome to its callback exactly once, unless the callback's context object is gone by then.
// A request whose context dies is not aborted: a write the user asked for still reaches the
// server.
//
// Thread: use it from the thread that created it; callbacks run on that thread.
class RestTransport final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const RestReply &)>;

    static constexpr int DefaultTransferTimeoutMs = 15000;
    // How long a request that has timed out is still listened to for a late answer.
    static constexpr int LateAnswerMs = 120000;

    explicit RestTransport(QObject *parent = nullptr);
    ~RestTransport() override;

    // How long a request may go without any bytes moving before it fails with Timeout.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    // How a request that got no HTTP reply failed.
    static RestReply::Failure failureOf(QNetworkReply::NetworkError error);

    // With late, a request that times out is not dropped: done hears Timeout, and the reply
    // that still comes within LateAnswerMs goes to late (unless the context is gone), so that a
    // write reported as "maybe saved" can be told as saved or not once the server answers.
    void send(const QByteArray &verb, const QUrl &url, const QByteArray &contentType,
              const QByteArray &body, QObject *context, Done done, Done late = {});

private:
    QNetworkAccessManager m_manager;
    int m_transferTimeoutMs = DefaultTransferTimeoutMs;
};
