#pragma once

#include "restreply.h"

#include <QString>

// Why an authentication call failed.
enum class AuthError {
    None,
    InvalidCredentials,  // wrong e-mail or password, when the service does not say which
    EmailNotFound,       // no account has this e-mail address
    WrongPassword,       // the account exists, the password does not match
    EmailExists,         // creating an account: the address is taken
    WeakPassword,        // creating an account: the password is refused
    InvalidEmail,        // not an e-mail address
    MissingEmail,        // the e-mail address is empty
    MissingPassword,     // the password is empty
    UserDisabled,        // the account is disabled
    TooManyAttempts,     // the service throttles this client for now
    OperationNotAllowed, // e-mail sign-in or self sign-up is switched off for the project
    InvalidApiKey,       // the configured API key is missing, wrong or expired
    TokenExpired,        // the session was revoked (e.g. after a password change)
    UserNotFound,        // the signed-in account was deleted
    InvalidRefreshToken, // the session is no longer accepted
    NotSignedIn,         // a token was asked for with no account signed in
    SignedOut,           // the account was signed out while the call was running
    NetworkError,        // no reply from the server
    Timeout,             // the server stopped answering
    ServiceUnavailable,  // the server failed (5xx)
    UnexpectedReply,     // an answer this client does not know how to read
};

// The one table from the service's replies to AuthError, and from AuthError to words a person
// understands. The service's message is a code, optionally followed by " : " and a detail
// ("WEAK_PASSWORD : Password should be at least 6 characters").
AuthError authErrorFromReply(const RestReply &reply);

// A short sentence for the user. For UnexpectedReply, detail (the service's code or the HTTP
// status) is added so that the message can be reported.
QString authErrorMessage(AuthError error, const QString &detail = {});

// The service's error message in a reply body, or empty.
QString authReplyMessage(const QByteArray &body);
