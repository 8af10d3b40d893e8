#pragma once

#include <QByteArray>
#include <QString>

// What came back for one HTTP request: an HTTP reply of any status, or no reply at all.
struct RestReply final {
    enum class Failure {
        None,        // an HTTP reply arrived; see status
        Unreachable, // no connection was made (refused, no such host, TLS failure): nothing
                     // of the request reached the server
        Network,     // the connection broke before a reply: the request may have arrived
        Timeout,     // nothing moved for the transfer timeout
    };

    Failure failure = Failure::None;
    int status = 0; // the HTTP status when failure is None
    QByteArray body;
    QString networkError; // the name of Qt's error code, for the log
};
