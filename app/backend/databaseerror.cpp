/*
 * Sorts transport failures, HTTP statuses and token errors into DatabaseError values, and turns
 * those into translated sentences for the user. A reply is judged by its transport failure first;
 * its status counts only when there was none. The sorting keeps apart writes that certainly did
 * not happen and writes that may have, because the sentences tell the user which it is.
 */
#include "databaseerror.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

QString databaseReplyMessage(const QByteArray &body)
{
    // Each Qt call yields an empty value when its input does not fit, so a body that is not JSON,
    // has no "error" or holds one that is not text gives an empty string. {"error":"Permission
    // denied"} gives "Permission denied".
    return QJsonDocument::fromJson(body)
        .object()
        .value(QLatin1String("error"))
        .toString()
        .trimmed();
}

DatabaseError databaseErrorFromReply(const RestReply &reply)
{
    switch (reply.failure) {
    case RestReply::Failure::Unreachable:
        return DatabaseError::NetworkError;
    // Kept apart from Unreachable because the request may have arrived before the break, so the
    // user cannot be told that nothing was saved.
    case RestReply::Failure::Network:
        return DatabaseError::ConnectionLost;
    case RestReply::Failure::Timeout:
        return DatabaseError::Timeout;
    case RestReply::Failure::None:
        break;
    }
    const int status = reply.status;
    // The whole range counts as success, since a write asked to be silent is answered with 204
    // rather than 200.
    if (status >= 200 && status < 300)
        return DatabaseError::None;
    // The database answers a refused rule with 401; 403 is mapped the same way in case a
    // front end in between says it differently.
    if (status == 401 || status == 403)
        return DatabaseError::PermissionDenied;
    if (status == 400)
        return DatabaseError::BadRequest;
    if (status == 404)
        return DatabaseError::NotFound;
    if (status >= 500)
        return DatabaseError::ServiceUnavailable;
    // Reached by statuses without a case above, such as 302, 409 or 429. DatabaseClient puts the
    // number into the message as detail.
    return DatabaseError::UnexpectedReply;
}

DatabaseError databaseErrorFromAuth(AuthError error)
{
    switch (error) {
    case AuthError::None:
        return DatabaseError::None;
    case AuthError::NetworkError:
        return DatabaseError::NetworkError;
    case AuthError::Timeout:
        // No token, so the write itself was never sent.
        return DatabaseError::NetworkError;
    case AuthError::ServiceUnavailable:
    // Being throttled says nothing against the account, so the user is told to try later rather
    // than to sign in again.
    case AuthError::TooManyAttempts:
        return DatabaseError::ServiceUnavailable;
    // Any other token problem ends in a request to sign in again. An AuthError added later lands
    // here without a compiler warning, so check whether that advice suits it.
    default:
        return DatabaseError::NotSignedIn;
    }
}

QString databaseErrorMessage(DatabaseError error, const QString &detail)
{
    // Without a default label the compiler can warn when a new DatabaseError has no sentence here.
    switch (error) {
    case DatabaseError::None:
        // DatabaseClient also asks for a message after a successful write, and this keeps the
        // message of a good result empty.
        return {};
    case DatabaseError::PermissionDenied:
        // The rules refuse alike what the account may not write and data they do not accept.
        return QCoreApplication::translate(
            "DatabaseError", "The database refused this change: not allowed or not accepted.");
    case DatabaseError::BadRequest:
        // The detail is empty when the reply held no "error" text; the shorter sentence then
        // avoids ending in a bare colon.
        return detail.isEmpty() ? QCoreApplication::translate("DatabaseError",
                                                              "The database refused the change.")
                                : QCoreApplication::translate("DatabaseError",
                                                              "The database refused the change: %1")
                                      .arg(detail);
    case DatabaseError::InvalidKey:
        return QCoreApplication::translate("DatabaseError", "The change was not sent: %1")
            .arg(detail);
    case DatabaseError::NotSignedIn:
        return QCoreApplication::translate("DatabaseError",
                                           "No account is signed in. Sign in again.");
    case DatabaseError::NetworkError:
        return QCoreApplication::translate("DatabaseError",
                                           "Cannot reach the server; nothing was saved.");
    case DatabaseError::ConnectionLost:
        return QCoreApplication::translate(
            "DatabaseError", "The connection broke: the change may or may not have been saved.");
    case DatabaseError::Timeout:
        return QCoreApplication::translate(
            "DatabaseError", "No answer in time: the change may or may not have been saved.");
    case DatabaseError::NotFound:
        return QCoreApplication::translate("DatabaseError",
                                           "The database named in tollgate.json does not exist.");
    case DatabaseError::ServiceUnavailable:
        return QCoreApplication::translate(
            "DatabaseError", "The database is not available right now. Try again later.");
    case DatabaseError::UnexpectedReply:
        return QCoreApplication::translate("DatabaseError",
                                           "The database gave an unexpected answer (%1).")
            .arg(detail);
    }
    // Reached only by a value outside the enumeration, since each enumerator returns above.
    return {};
}
