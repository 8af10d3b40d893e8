#pragma once

#include "restreply.h"

#include <QString>

// Why an authentication call failed.
enum class AuthError {
    None,
    InvalidCredentials,    // wrong e-mail or password, when the service does not say which
    EmailNotFound,         // no account has this e-mail address
    WrongPassword,         // the account exists, the password does not match
    EmailExists,           // creating an account: the address is taken
    WeakPassword,          // creating an account: the password is refused
    InvalidEmail,          // not an e-mail address
    MissingEmail,          // the e-mail address is empty
    MissingPassword,       // the password is empty
    UserDisabled,          // the account is disabled
    TooManyAttempts,       // the service throttles this client for now
    OperationNotAllowed,   // e-mail sign-in or self sign-up is switched off for the project
    InvalidApiKey,         // the configured API key is missing, wrong or expired
    TokenExpired,          // the session was revoked (e.g. after a password change)
    UserNotFound,          // the signed-in account was deleted
    InvalidRefreshToken,   // the session is no longer accepted
    NotSignedIn,           // a token was asked for with no account signed in
    SignedOut,             // the account was signed out while the call was running
    NetworkError,          // no reply from the server
    Timeout,               // the server stopped answering
    ServiceUnavailable,    // the server failed (5xx)
    PasswordRequirements,  // the password misses the project's password policy
    ConfigurationNotFound, // the project has no Authentication set up
    AdminOnlyOperation,    // creating accounts is reserved to the project's owners
    ApiKeyRestricted,      // the API key's restrictions refuse this kind of caller
    UnexpectedReply,       // an answer this client does not know how to read
};

// The one table from the service's replies to AuthError, and from AuthError to words a person
// understands. The service's message is a code, optionally followed by " : " and a detail
// ("WEAK_PASSWORD : Password should be at least 6 characters").
AuthError authErrorFromReply(const RestReply &reply);

// A short sentence for the user. For UnexpectedReply, detail (the service's code or the HTTP
// status) is added so that the message can be reported; for PasswordRequirements, detail is the
// service's text after the code, which lists what the password lacks.
QString authErrorMessage(AuthError error, const QString &detail = {});

// The service's error message in a reply body, or empty.
QString authReplyMessage(const QByteArray &body);

// Whether this failure of a token refresh means the session is over for good (revoked, deleted
// or disabled account), so that only signing in again can help.
bool authErrorEndsSession(AuthError error);

// What the user is told when their session ends with error.
QString sessionEndedMessage(AuthError error);
