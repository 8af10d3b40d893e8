/*
 * Turns replies of the sign-in service into AuthError values and those into texts for the user.
 * authErrorFromReply() narrows a reply down in a fixed order: transport failure, success status,
 * key restriction, the code in the body, and last the wording or the status alone.
 * authErrorMessage() and sessionEndedMessage() then give the translated text, and
 * authErrorEndsSession() decides whether a failed refresh costs the session or is retried. There
 * is no shared state; the functions depend on nothing but their arguments and the installed
 * translation.
 */
#include "autherror.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// One spelling of a service code and the error it stands for; several codes may share an error, as
// the two refresh token rows do.
struct Row {
    const char *code;
    AuthError error;
};

// Matched as a prefix that ends at a word boundary, so both "WEAK_PASSWORD" and
// "WEAK_PASSWORD : Password should be..." are recognised.
constexpr Row Codes[] = {
    {"INVALID_LOGIN_CREDENTIALS", AuthError::InvalidCredentials},
    {"EMAIL_NOT_FOUND", AuthError::EmailNotFound},
    {"INVALID_PASSWORD", AuthError::WrongPassword},
    {"EMAIL_EXISTS", AuthError::EmailExists},
    {"WEAK_PASSWORD", AuthError::WeakPassword},
    {"INVALID_EMAIL", AuthError::InvalidEmail},
    {"MISSING_EMAIL", AuthError::MissingEmail},
    {"MISSING_PASSWORD", AuthError::MissingPassword},
    {"USER_DISABLED", AuthError::UserDisabled},
    {"TOO_MANY_ATTEMPTS_TRY_LATER", AuthError::TooManyAttempts},
    {"OPERATION_NOT_ALLOWED", AuthError::OperationNotAllowed},
    {"ADMIN_ONLY_OPERATION", AuthError::AdminOnlyOperation},
    {"PASSWORD_DOES_NOT_MEET_REQUIREMENTS", AuthError::PasswordRequirements},
    {"CONFIGURATION_NOT_FOUND", AuthError::ConfigurationNotFound},
    {"PASSWORD_LOGIN_DISABLED", AuthError::OperationNotAllowed},
    {"TOKEN_EXPIRED", AuthError::TokenExpired},
    {"CREDENTIAL_TOO_OLD_LOGIN_AGAIN", AuthError::TokenExpired},
    {"INVALID_ID_TOKEN", AuthError::TokenExpired},
    {"USER_NOT_FOUND", AuthError::UserNotFound},
    {"INVALID_REFRESH_TOKEN", AuthError::InvalidRefreshToken},
    {"MISSING_REFRESH_TOKEN", AuthError::InvalidRefreshToken},
};

// INVALID_PASSWORD matches "INVALID_PASSWORD" and "INVALID_PASSWORD : detail" but not
// "INVALID_PASSWORD_HASH", where an underscore follows. This boundary also makes the order of the
// table unimportant, since a code cannot match as the beginning of a longer one.
bool startsWithCode(const QString &message, const char *code)
{
    const QLatin1String c(code);
    if (!message.startsWith(c))
        return false;
    // Without this return, at() below would read one past the end of the message.
    if (message.size() == c.size())
        return true;
    const QChar next = message.at(c.size());
    return !(next.isLetterOrNumber() || next == QLatin1Char('_'));
}

// The reasons Google's front end gives when a key's restrictions (HTTP referrers, IP addresses,
// Android or iOS apps, APIs) refuse a call: API_KEY_HTTP_REFERRER_BLOCKED and its kin.
bool isKeyRestriction(const QJsonObject &error)
{
    const auto blocked = [](const QString &reason) {
        return reason.startsWith(QLatin1String("API_KEY_")) &&
               reason.endsWith(QLatin1String("_BLOCKED"));
    };
    // A reply without details gives an empty array here, and the check goes on to the message.
    for (const QJsonValue &detail : error.value(QLatin1String("details")).toArray()) {
        if (blocked(detail.toObject().value(QLatin1String("reason")).toString()))
            return true;
    }
    // The reason can also be the first word of the message, or the message can be a sentence such
    // as "Requests from this app are blocked."
    const QString message = error.value(QLatin1String("message")).toString();
    return blocked(message.section(QLatin1Char(' '), 0, 0)) ||
           (message.startsWith(QLatin1String("Requests ")) &&
            message.endsWith(QLatin1String(" are blocked.")));
}

} // namespace

QString authReplyMessage(const QByteArray &body)
{
    // Each step yields an empty value when its part is missing or of another type, so a body that
    // is empty, HTML or has a plain string as error gives an empty message. Callers rely on that
    // instead of checking the body first.
    const QJsonValue error = QJsonDocument::fromJson(body).object().value(QLatin1String("error"));
    return error.toObject().value(QLatin1String("message")).toString().trimmed();
}

AuthError authErrorFromReply(const RestReply &reply)
{
    // A transport failure is settled first, because status and body speak for the service when the
    // exchange itself worked.
    switch (reply.failure) {
    case RestReply::Failure::Unreachable:
    case RestReply::Failure::Network:
        return AuthError::NetworkError;
    case RestReply::Failure::Timeout:
        return AuthError::Timeout;
    case RestReply::Failure::None:
        break;
    }
    // Any 2xx status counts as success here whatever the body holds; callers check the fields they
    // need.
    if (reply.status >= 200 && reply.status < 300)
        return AuthError::None;
    const QString message = authReplyMessage(reply.body);
    // Must come before the 403 test below, which would report a restricted key as a missing or
    // wrong one.
    if (isKeyRestriction(
            QJsonDocument::fromJson(reply.body).object().value(QLatin1String("error")).toObject()))
        return AuthError::ApiKeyRestricted;
    // The codes come before the status tests, so a 403 or 503 that carries USER_DISABLED is still
    // UserDisabled.
    for (const Row &row : Codes) {
        if (startsWithCode(message, row.code))
            return row.error;
    }
    // The Google front end answers key problems in its own words: 400 "API key not valid...",
    // "API key expired...", "API Key not found...", and 403 for a missing key.
    if (message.contains(QLatin1String("API key"), Qt::CaseInsensitive) || reply.status == 403)
        return AuthError::InvalidApiKey;
    // What is left has no known code: a 503 is taken as a passing fault of the service, a 404 as
    // an unexpected reply.
    if (reply.status >= 500)
        return AuthError::ServiceUnavailable;
    return AuthError::UnexpectedReply;
}

QString authErrorMessage(AuthError error, const QString &detail)
{
    // Each text stands as a literal inside its translate() call, because lupdate collects the
    // texts from the source. detail is used by PasswordRequirements and UnexpectedReply; the other
    // errors ignore it. The switch has no default, so that compilers can warn about an enumerator
    // left out.
    switch (error) {
    case AuthError::None:
        return {};
    case AuthError::InvalidCredentials:
        return QCoreApplication::translate("AuthError", "The e-mail or password is wrong.");
    case AuthError::EmailNotFound:
        return QCoreApplication::translate("AuthError",
                                           "There is no account with this e-mail address.");
    case AuthError::WrongPassword:
        return QCoreApplication::translate("AuthError", "The password is wrong.");
    case AuthError::EmailExists:
        return QCoreApplication::translate("AuthError", "This e-mail address is already in use.");
    case AuthError::WeakPassword:
        return QCoreApplication::translate("AuthError",
                                           "The password is too weak: use at least 6 characters.");
    case AuthError::InvalidEmail:
        return QCoreApplication::translate("AuthError", "This is not a valid e-mail address.");
    case AuthError::MissingEmail:
        return QCoreApplication::translate("AuthError", "Enter an e-mail address.");
    case AuthError::MissingPassword:
        return QCoreApplication::translate("AuthError", "Enter a password.");
    case AuthError::UserDisabled:
        return QCoreApplication::translate("AuthError", "This account has been disabled.");
    case AuthError::TooManyAttempts:
        return QCoreApplication::translate("AuthError",
                                           "Too many attempts. Wait a while and try again.");
    case AuthError::OperationNotAllowed:
        return QCoreApplication::translate(
            "AuthError", "Signing in with e-mail and password is not enabled for this "
                         "project.");
    case AuthError::InvalidApiKey:
        return QCoreApplication::translate(
            "AuthError", "The API key in tollgate.json is missing or not accepted.");
    case AuthError::TokenExpired:
        return QCoreApplication::translate("AuthError", "The session has expired. Sign in again.");
    case AuthError::UserNotFound:
        return QCoreApplication::translate("AuthError", "This account no longer exists.");
    case AuthError::InvalidRefreshToken:
        return QCoreApplication::translate("AuthError",
                                           "The session is no longer valid. Sign in again.");
    case AuthError::NotSignedIn:
        return QCoreApplication::translate("AuthError", "No account is signed in.");
    case AuthError::SignedOut:
        return QCoreApplication::translate(
            "AuthError", "The account was signed out before the request finished.");
    case AuthError::NetworkError:
        return QCoreApplication::translate(
            "AuthError", "The server cannot be reached. Check the connection and try "
                         "again.");
    case AuthError::Timeout:
        return QCoreApplication::translate("AuthError",
                                           "The server did not answer in time. Try again.");
    case AuthError::ServiceUnavailable:
        return QCoreApplication::translate(
            "AuthError", "The sign-in service is not available right now. Try again "
                         "later.");
    // From "Missing password requirements: [Use a digit, Use a symbol]" the part after the last
    // colon is taken, the brackets go and a full stop is added: "Use a digit, Use a symbol." The
    // items come from the service and are not translated.
    case AuthError::PasswordRequirements: {
        // "Missing password requirements: [Password must contain ..., ...]"
        QString requirements = detail.section(QLatin1Char(':'), -1).trimmed();
        if (requirements.startsWith(QLatin1Char('[')) && requirements.endsWith(QLatin1Char(']')))
            requirements = requirements.mid(1, requirements.size() - 2).trimmed();
        if (requirements.isEmpty())
            return QCoreApplication::translate(
                "AuthError", "The password does not meet the project's password rules.");
        if (!requirements.endsWith(QLatin1Char('.')))
            requirements += QLatin1Char('.');
        return QCoreApplication::translate(
                   "AuthError", "The password does not meet the project's password rules: %1")
            .arg(requirements);
    }
    case AuthError::ConfigurationNotFound:
        return QCoreApplication::translate(
            "AuthError", "Firebase Authentication is not set up for the project in "
                         "tollgate.json: enable the E-mail/Password sign-in method in the "
                         "Firebase console.");
    case AuthError::AdminOnlyOperation:
        return QCoreApplication::translate(
            "AuthError", "The project does not let the app create accounts: only its "
                         "owners can, in the Firebase console.");
    case AuthError::ApiKeyRestricted:
        return QCoreApplication::translate(
            "AuthError", "The API key in tollgate.json is restricted in a way that blocks "
                         "this desktop app (for instance to websites). See the deployment "
                         "guide for the restrictions that fit.");
    case AuthError::UnexpectedReply:
        // A detail of "HTTP 404" ends up in the brackets; without one the brackets are left out
        // too.
        return detail.isEmpty()
                   ? QCoreApplication::translate("AuthError",
                                                 "The sign-in service gave an unexpected answer.")
                   : QCoreApplication::translate(
                         "AuthError", "The sign-in service gave an unexpected answer (%1).")
                         .arg(detail);
    }
    return {};
}

bool authErrorEndsSession(AuthError error)
{
    // These four cannot be cured by trying again, so finishRefresh() ends the session on them. For
    // others, such as Timeout or ServiceUnavailable, it keeps the session and schedules a retry.
    return error == AuthError::TokenExpired || error == AuthError::UserNotFound ||
           error == AuthError::InvalidRefreshToken || error == AuthError::UserDisabled;
}

QString sessionEndedMessage(AuthError error)
{
    switch (error) {
    case AuthError::UserNotFound:
        return QCoreApplication::translate(
            "AuthError", "Your session has ended: this account no longer exists.");
    case AuthError::UserDisabled:
        return QCoreApplication::translate(
            "AuthError", "Your session has ended: this account has been disabled.");
    // Reached by TokenExpired and InvalidRefreshToken, the remaining errors that end a session.
    default:
        return QCoreApplication::translate(
            "AuthError", "Your session has ended (the account's password or access "
                         "changed). Sign in again.");
    }
}
