#pragma once

#include "autherror.h"
#include "restreply.h"

#include <QString>

// Why a database write failed.
enum class DatabaseError {
    None,
    PermissionDenied,   // 401: the rules refuse this account here, or the token was refused
    BadRequest,         // 400: the server refused the data or path; its message is kept
    InvalidKey,         // refused before sending: a key in the path or the data is not allowed
    NotSignedIn,        // no account, or its session is no longer accepted
    NetworkError,       // the server could not be reached: nothing was sent
    ConnectionLost,     // the connection broke after sending: the write may have been applied
    Timeout,            // the server stopped answering: the write may have been applied
    NotFound,           // 404: the configured database does not exist
    ServiceUnavailable, // 5xx
    UnexpectedReply,    // any other status
};

// The one table from the database's replies to DatabaseError, and from DatabaseError to words a
// person understands.
DatabaseError databaseErrorFromReply(const RestReply &reply);

// Token problems as the write that needed the token reports them.
DatabaseError databaseErrorFromAuth(AuthError error);

// A short sentence for the user. detail is the server's own text (BadRequest), what is wrong
// with a key (InvalidKey) or the HTTP status (UnexpectedReply).
QString databaseErrorMessage(DatabaseError error, const QString &detail = {});

// The server's "error" text in a reply body, or empty.
QString databaseReplyMessage(const QByteArray &body);
