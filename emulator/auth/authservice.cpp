/*
 * Answers the sign-up, sign-in, lookup, delete and token refresh requests of Google's Identity
 * Toolkit and Secure Token REST APIs. handle() checks the route, method, API key and body in that
 * order, then passes the parsed fields to one operation. Sign-up and sign-in hand their password
 * hashing to a queue and answer from a callback, where they look at the account again because it
 * may have changed meanwhile. Both end in respondSignedIn(), which makes the refresh token and the
 * ID token. Helpers that return bool have already sent the error reply when they return false, so
 * their callers just return.
 */
#include "authservice.h"

#include "accountstore.h"
#include "hashqueue.h"
#include "httpconnection.h"
#include "httpstatus.h"
#include "passwordhasher.h"
#include "tokenissuer.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRandomGenerator>
#include <QUrlQuery>

namespace {

using namespace Qt::StringLiterals;

// The API's host name is the first part of the path here. These prefixes are compared with
// percent-decoded paths, and the full routes in handle() are built from them.
const QByteArray IdentityToolkit = "/identitytoolkit.googleapis.com/";
const QByteArray SecureToken = "/securetoken.googleapis.com/";
const QByteArray RelyingParty = "/www.googleapis.com/identitytoolkit/v3/relyingparty/";

const QString TooManyAtOnce =
    u"TOO_MANY_ATTEMPTS_TRY_LATER : Too many requests at once. Try again later."_s;
// The real service's words for an account locked after repeated wrong passwords.
const QString TooManyFailures =
    u"TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily disabled due to "
    "many failed login attempts. You can immediately restore it by resetting your password or "
    "you can try again later."_s;

// The real service reports its Google project number here; a constant stands in for it.
const QString ProjectNumber = u"12345"_s;

// The error body of the Identity Toolkit and Secure Token APIs: the message is a code, or a
// code and a detail joined by " : ", which is what clients match on.
HttpResponse errorReply(const QString &message, int status = 400, const QString &rpcStatus = {})
{
    // Only these statuses have a reason of their own; any other, such as 400 or 413, is reported
    // as "invalid".
    const QString reason = status == 404   ? u"notFound"_s
                           : status == 405 ? u"methodNotAllowed"_s
                           : status >= 500 ? u"backendError"_s
                                           : u"invalid"_s;
    QJsonObject error{
        {u"code"_s, status},
        {u"message"_s, message},
        {u"errors"_s,
         QJsonArray{QJsonObject{
             {u"message"_s, message}, {u"domain"_s, u"global"_s}, {u"reason"_s, reason}}}},
    };
    // The status field appears only when a caller names one. Replies such as EMAIL_EXISTS go
    // without it.
    if (!rpcStatus.isEmpty())
        error.insert(u"status"_s, rpcStatus);
    return HttpResponse::json(status, QJsonObject{{u"error"_s, error}});
}

// Tells the client nothing of the cause; callers write that to the log with qWarning before they
// send this.
HttpResponse internalError()
{
    return errorReply(u"INTERNAL_ERROR : The request could not be completed."_s, 500,
                      u"INTERNAL"_s);
}

// The front end's replies about the API key have their own shape (and no " : " code).
HttpResponse missingKeyReply()
{
    const QString message = u"The request is missing a valid API key."_s;
    return HttpResponse::json(
        403, QJsonObject{
                 {u"error"_s,
                  QJsonObject{{u"code"_s, 403},
                              {u"message"_s, message},
                              {u"errors"_s, QJsonArray{QJsonObject{{u"message"_s, message},
                                                                   {u"domain"_s, u"global"_s},
                                                                   {u"reason"_s, u"forbidden"_s}}}},
                              {u"status"_s, u"PERMISSION_DENIED"_s}}}});
}

// The service is the API host the request was meant for, which handle() derives from the
// operation.
HttpResponse invalidKeyReply(const QString &service)
{
    const QString message = u"API key not valid. Please pass a valid API key."_s;
    const QJsonObject detail{{u"@type"_s, u"type.googleapis.com/google.rpc.ErrorInfo"_s},
                             {u"reason"_s, u"API_KEY_INVALID"_s},
                             {u"domain"_s, u"googleapis.com"_s},
                             {u"metadata"_s, QJsonObject{{u"service"_s, service}}}};
    return HttpResponse::json(
        400, QJsonObject{
                 {u"error"_s, QJsonObject{{u"code"_s, 400},
                                          {u"message"_s, message},
                                          {u"errors"_s,
                                           QJsonArray{QJsonObject{{u"message"_s, message},
                                                                  {u"domain"_s, u"global"_s},
                                                                  {u"reason"_s, u"badRequest"_s}}}},
                                          {u"status"_s, u"INVALID_ARGUMENT"_s},
                                          {u"details"_s, QJsonArray{detail}}}}});
}

HttpResponse invalidJsonReply()
{
    return errorReply(u"INVALID_ARGUMENT : Invalid JSON payload received."_s, 400,
                      u"INVALID_ARGUMENT"_s);
}

// Google's REST mapping takes both spellings of a field name: id_token means idToken.
QJsonObject camelCaseKeys(const QJsonObject &object)
{
    QJsonObject out;
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &key = it.key();
        if (!key.contains(u'_')) {
            out.insert(key, it.value());
            continue;
        }
        QString camel;
        bool upper = false;
        for (const QChar c : key) {
            if (c == u'_') {
                // An underscore raises the next letter only once something has been written:
                // "refresh_token" becomes "refreshToken", but "_id" becomes "id".
                upper = !camel.isEmpty();
            } else {
                camel += upper ? c.toUpper() : c;
                upper = false;
            }
        }
        // If the body holds both spellings, the camel case one wins, whatever their order.
        if (!object.contains(camel))
            out.insert(camel, it.value());
    }
    return out;
}

// Returns nullopt for malformed JSON and for valid JSON that is not an object, such as an array.
std::optional<QJsonObject> parseJsonBody(const QByteArray &body)
{
    // An empty body counts as an object without fields, so the client hears which field is
    // missing, for example MISSING_EMAIL, and not that its JSON is invalid.
    if (body.trimmed().isEmpty())
        return QJsonObject();
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return camelCaseKeys(doc.object());
}

QJsonObject parseFormBody(const QByteArray &body)
{
    // In a form body "+" stands for a blank, which QUrlQuery does not undo by itself.
    QByteArray text = body.trimmed();
    // Done before decoding, so a real plus sign, sent as %2B, is not touched: "a+b%2Bc" ends up as
    // "a b+c".
    text.replace('+', "%20");
    QJsonObject out;
    const QUrlQuery form(QString::fromUtf8(text));
    // Every value becomes a string, and a name given twice keeps its last value. There is no
    // failure result; text that is no form simply lacks the expected fields.
    for (const auto &item : form.queryItems(QUrl::FullyDecoded))
        out.insert(item.first, item.second);
    return camelCaseKeys(out);
}

// Reads an optional string field; null counts as absent. Answers and returns false when the
// field holds something else.
bool readString(HttpConnection *connection, const QJsonObject &body, const QString &name,
                QString *value)
{
    const QJsonValue v = body.value(name);
    if (v.isUndefined() || v.isNull()) {
        // The caller sees an absent field and an empty string alike, and reports both as missing.
        value->clear();
        return true;
    }
    if (!v.isString()) {
        connection->respond(
            errorReply(u"INVALID_ARGUMENT : Invalid value at '%1' (TYPE_STRING)."_s.arg(name), 400,
                       u"INVALID_ARGUMENT"_s));
        return false;
    }
    *value = v.toString();
    return true;
}

// Reads the e-mail and password of a sign-up or sign-in. Answers and returns false when either
// is not a string; otherwise *failure is the first thing wrong with them, or empty.
bool readCredentials(HttpConnection *connection, const QJsonObject &body, QString *email,
                     QString *password, QString *failure)
{
    // False means the reply has been sent. With true, nothing has been sent yet and the caller
    // must still look at *failure.
    if (!readString(connection, body, u"email"_s, email) ||
        !readString(connection, body, u"password"_s, password)) {
        return false;
    }
    // The order decides which error the client sees: a malformed address with no password gives
    // INVALID_EMAIL, not MISSING_PASSWORD.
    if (email->isEmpty())
        *failure = u"MISSING_EMAIL"_s;
    else if (!AccountStore::isValidEmail(*email))
        *failure = u"INVALID_EMAIL"_s;
    else if (password->isEmpty())
        *failure = u"MISSING_PASSWORD"_s;
    else
        failure->clear();
    return true;
}

// Seconds, the unit of authTime and validSince; createdAt is in milliseconds.
qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

AuthService::AuthService(const DeploymentConfig &config, AccountStore *accounts,
                         TokenIssuer *tokens, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_accounts(accounts)
    , m_tokens(tokens)
    // Every hash holds 64 MiB while it runs, which bounds how many may run at once.
    , m_hashes(new HashQueue(2, this))
{
    // The sign-in throttle gets its times from this clock, so it has to run before the first
    // request is handled.
    m_clock.start();
    // A hash of a random password that is thrown away. signIn() verifies against it when the
    // address has no account, so that such an attempt does the same slow work as one for a real
    // account and the reply time does not tell them apart.
    QByteArray random(24, Qt::Uninitialized);
    for (char &c : random)
        c = char('a' + QRandomGenerator::system()->bounded(26));
    m_unknownAccountHash = PasswordHasher::hash(random);
}

AuthService::~AuthService() = default;

// Looks at the prefix only. An unknown endpoint below one of them is still handled here and gets
// its 404 from handle(). Both decode the path the same way, so they agree on what it says.
bool AuthService::handles(const QByteArray &path)
{
    const QByteArray decoded = QByteArray::fromPercentEncoding(path);
    return decoded.startsWith(IdentityToolkit) || decoded.startsWith(SecureToken) ||
           decoded.startsWith(RelyingParty);
}

// Judges a request by its announced length, before the body matters. No value means it may go on:
// 65536 bytes pass, 65537 are refused.
std::optional<HttpResponse> AuthService::checkHead(const HttpRequest &head)
{
    // The largest of these bodies holds an e-mail address, a password and a token or two.
    constexpr qint64 MaxBodyBytes = 64 * 1024;
    if (head.header("content-length").toLongLong() <= MaxBodyBytes)
        return std::nullopt;
    return errorReply(u"INVALID_ARGUMENT : The request is too large."_s,
                      HttpStatus::ContentTooLarge, u"INVALID_ARGUMENT"_s);
}

void AuthService::handle(HttpConnection *connection, const HttpRequest &request)
{
    // The older relyingparty names lead to the same operations as the v1 ones. Built once, and
    // matched exactly, including letter case.
    static const QHash<QByteArray, Operation> routes{
        {IdentityToolkit + "v1/accounts:signUp", Operation::SignUp},
        {IdentityToolkit + "v1/accounts:signInWithPassword", Operation::SignIn},
        {IdentityToolkit + "v1/accounts:lookup", Operation::Lookup},
        {IdentityToolkit + "v1/accounts:delete", Operation::Delete},
        {RelyingParty + "signupNewUser", Operation::SignUp},
        {RelyingParty + "verifyPassword", Operation::SignIn},
        {RelyingParty + "getAccountInfo", Operation::Lookup},
        {RelyingParty + "deleteAccount", Operation::Delete},
        {SecureToken + "v1/token", Operation::Refresh},
    };
    // Clients may escape the colon: "accounts%3AsignUp" has to find the same route as
    // "accounts:signUp".
    const QByteArray path = QByteArray::fromPercentEncoding(request.path);
    const auto route = routes.constFind(path);
    if (route == routes.cend()) {
        connection->respond(
            errorReply(u"NOT_FOUND : There is no such endpoint: %1"_s.arg(QString::fromUtf8(path)),
                       404, u"NOT_FOUND"_s));
        return;
    }
    if (request.method != "POST") {
        connection->respond(
            errorReply(u"METHOD_NOT_ALLOWED : This endpoint only answers POST requests."_s, 405)
                .withHeader("Allow", "POST"));
        return;
    }

    // The query parameter takes precedence over the header whenever it is present, even if empty:
    // "?key=" gets the missing key reply although the header holds a key.
    const QString key = request.hasQuery(u"key"_s)
                            ? request.queryValue(u"key"_s)
                            : QString::fromUtf8(request.header("x-goog-api-key"));
    if (key.isEmpty()) {
        connection->respond(missingKeyReply());
        return;
    }
    // Copied before the key check because the reply about a wrong key names the API that was
    // called.
    const Operation operation = *route;
    if (key != m_config.apiKey) {
        connection->respond(invalidKeyReply(operation == Operation::Refresh
                                                ? u"securetoken.googleapis.com"_s
                                                : u"identitytoolkit.googleapis.com"_s));
        return;
    }

    // Only the refresh endpoint takes form bodies. A form content type decides at once; otherwise
    // the body is read as a form unless it starts with "{" or is declared as JSON. So
    // "grant_type=refresh_token" without a content type is a form, and an object sent as
    // text/plain is still JSON.
    std::optional<QJsonObject> body;
    if (operation == Operation::Refresh &&
        (request.header("content-type").startsWith("application/x-www-form-urlencoded") ||
         (!request.body.trimmed().startsWith('{') &&
          !request.header("content-type").startsWith("application/json")))) {
        body = parseFormBody(request.body);
    } else {
        body = parseJsonBody(request.body);
    }
    // Only parseJsonBody() can leave this empty.
    if (!body) {
        connection->respond(invalidJsonReply());
        return;
    }

    // Lookup, Delete and Refresh answer before they return. SignUp and SignIn may return with the
    // answer still to come from the hash queue.
    switch (operation) {
    case Operation::SignUp:
        signUp(connection, *body);
        break;
    case Operation::SignIn:
        signIn(connection, *body);
        break;
    case Operation::Lookup:
        lookup(connection, *body);
        break;
    case Operation::Delete:
        deleteAccount(connection, *body);
        break;
    case Operation::Refresh:
        refresh(connection, *body);
        break;
    }
}

// Queues work and, with its result, calls done. Returns false when the queue does not take the
// job; then neither function runs and the caller must send the reply itself.
template <typename Result>
bool AuthService::offThread(const QString &email, HttpConnection *connection,
                            std::function<Result()> work,
                            std::function<void(HttpConnection *, Result)> done)
{
    // Administrators' jobs go into a lane of their own, apart from everyone else's.
    const HashQueue::Lane lane = m_config.isAdministrator(email) ? HashQueue::Lane::Administrators
                                                                 : HashQueue::Lane::Everyone;
    return m_hashes->submit(lane, connection->clientAddress(),
                            [work = std::move(work), done = std::move(done),
                             c = QPointer<HttpConnection>(connection)]() -> std::function<void()> {
                                // The capture result = work() is evaluated when this inner
                                // function is made, so the outer function does the hashing and the
                                // inner one only delivers. Keep that split: done uses the account
                                // store, which belongs to one thread, while work must touch
                                // nothing but its own copies.
                                return [done, c, result = work()] {
                                    // The QPointer turns null when the connection is destroyed.
                                    // Then done is skipped altogether, so a sign-up whose client
                                    // has gone creates no account.
                                    if (c)
                                        done(c, result);
                                };
                            });
}

// Everything that can be refused cheaply is refused before the password is hashed. The account is
// created in the callback, and the new user is signed in at once.
void AuthService::signUp(HttpConnection *connection, const QJsonObject &body)
{
    QString email;
    QString password;
    QString failure;
    if (!readCredentials(connection, body, &email, &password, &failure))
        return;
    // A short password is reported before a taken address. The length is in UTF-16 units, the same
    // measure as in AccountStore::setPasswordForEmail().
    if (failure.isEmpty() && password.size() < AccountStore::MinPasswordLength)
        failure = u"WEAK_PASSWORD : Password should be at least %1 characters"_s.arg(
            AccountStore::MinPasswordLength);
    else if (failure.isEmpty() && m_accounts->byEmail(email))
        failure = u"EMAIL_EXISTS"_s;
    if (!failure.isEmpty()) {
        connection->respond(errorReply(failure));
        return;
    }

    const bool queued = offThread<QByteArray>(
        email, connection,
        [password = password.toUtf8()] { return PasswordHasher::hash(password); },
        [this, email](HttpConnection *c, const QByteArray &hash) {
            // PasswordHasher::hash() reports failure with an empty result, which must not be
            // stored as a password hash.
            if (hash.isEmpty()) {
                qWarning("sign-up failed: the password could not be hashed");
                c->respond(internalError());
                return;
            }
            // Another sign-up for the same address may have finished while this one hashed.
            if (m_accounts->byEmail(email)) {
                c->respond(errorReply(u"EMAIL_EXISTS"_s));
                return;
            }
            Account account;
            QString error;
            if (!m_accounts->create(email, hash, &account, &error)) {
                // When another process has taken the address, the failed create() loads that
                // account into the cache, so byEmail() finds it now although it did not a moment
                // ago. Any other failure is a server error.
                if (m_accounts->byEmail(email)) {
                    c->respond(errorReply(u"EMAIL_EXISTS"_s));
                } else {
                    qWarning("sign-up failed: %s", qPrintable(error));
                    c->respond(internalError());
                }
                return;
            }
            respondSignedIn(c, account, true);
        });
    if (!queued)
        connection->respond(errorReply(TooManyAtOnce));
}

// Verifies against the hash read now, then compares with the account as it is once the
// verification is done. Wrong passwords and unknown addresses both count as failures in the
// throttle.
void AuthService::signIn(HttpConnection *connection, const QJsonObject &body)
{
    QString email;
    QString password;
    QString failure;
    if (!readCredentials(connection, body, &email, &password, &failure))
        return;
    // Asked before any hashing, so a blocked attempt costs none. While the block lasts, even the
    // right password is refused.
    if (failure.isEmpty() &&
        !m_throttle.allowed(email, connection->clientAddress(), m_clock.elapsed()))
        failure = TooManyFailures;
    if (!failure.isEmpty()) {
        connection->respond(errorReply(failure));
        return;
    }

    const std::optional<Account> account = m_accounts->byEmail(email);
    // From here an unknown address takes the same path as a known one; only the empty uid captured
    // below tells them apart.
    const QByteArray storedHash = account ? account->passwordHash : m_unknownAccountHash;
    const bool queued = offThread<bool>(
        email, connection,
        [storedHash, password = password.toUtf8()] {
            return PasswordHasher::verify(storedHash, password);
        },
        [this, email, source = connection->clientAddress(),
         uid = account ? account->uid : QString(), storedHash](HttpConnection *c, bool matches) {
            // The account may have been deleted, or its password changed, in the meantime.
            const std::optional<Account> current =
                uid.isEmpty() ? std::nullopt : m_accounts->byUid(uid);
            if (!current) {
                m_throttle.failed(email, source, m_clock.elapsed());
                c->respond(errorReply(loginFailure(u"EMAIL_NOT_FOUND"_s)));
                return;
            }
            // A match against the old hash is not enough: if the password was changed while this
            // one was verified, the hashes differ and the old password is refused.
            if (!matches || current->passwordHash != storedHash) {
                m_throttle.failed(email, source, m_clock.elapsed());
                c->respond(errorReply(loginFailure(u"INVALID_PASSWORD"_s)));
                return;
            }
            // Checked after the password, so only someone who knows it learns that the account is
            // disabled. The attempt is reported to the throttle neither as a failure nor as a
            // success.
            if (current->disabled) {
                c->respond(errorReply(u"USER_DISABLED"_s));
                return;
            }
            m_throttle.succeeded(email, source);
            respondSignedIn(c, *current, false);
        });
    // An attempt the queue did not take was never verified, so it does not count as a failure.
    if (!queued)
        connection->respond(errorReply(TooManyAtOnce));
}

// With enumeration protection on, an unknown address and a wrong password get the same code, so
// the reply does not reveal which addresses have accounts.
QString AuthService::loginFailure(const QString &code) const
{
    return m_enumerationProtection ? u"INVALID_LOGIN_CREDENTIALS"_s : code;
}

// The last step of both sign-up and sign-in. One authTime goes into the refresh token's row and
// the ID token, so ID tokens later made by refresh() still carry the moment of this sign-in.
void AuthService::respondSignedIn(HttpConnection *connection, const Account &account,
                                  bool newAccount)
{
    const qint64 authTime = now();
    const QString refreshToken = m_accounts->createRefreshToken(account.uid, authTime);
    // Checked before the reply is built: a client gets both tokens or neither.
    if (refreshToken.isEmpty()) {
        qWarning("sign-in failed: the refresh token could not be stored");
        connection->respond(internalError());
        return;
    }
    QJsonObject reply{
        {u"kind"_s, newAccount ? u"identitytoolkit#SignupNewUserResponse"_s
                               : u"identitytoolkit#VerifyPasswordResponse"_s},
        {u"localId"_s, account.uid},
        {u"email"_s, account.email},
        {u"idToken"_s, m_tokens->issue(account, authTime)},
        {u"refreshToken"_s, refreshToken},
        {u"expiresIn"_s, QString::number(m_tokens->lifetimeSeconds())},
    };
    // These two fields belong to the sign-in reply only; a sign-up reply goes without them.
    if (!newAccount) {
        reply.insert(u"displayName"_s, QString());
        reply.insert(u"registered"_s, true);
    }
    connection->respond(HttpResponse::json(200, reply));
}

// An empty result means that the token is valid; otherwise it is the error code for the client. A
// revoked token is reported as TOKEN_EXPIRED.
QString AuthService::checkIdToken(const QString &token, AuthContext *auth) const
{
    switch (m_tokens->check(token, auth)) {
    case TokenIssuer::Verdict::Valid:
        return {};
    // Leaves the switch for the code at the end, which is also what a verdict without a case here
    // would get.
    case TokenIssuer::Verdict::Invalid:
        break;
    case TokenIssuer::Verdict::NoAccount:
        return u"USER_NOT_FOUND"_s;
    case TokenIssuer::Verdict::Disabled:
        return u"USER_DISABLED"_s;
    case TokenIssuer::Verdict::Revoked:
        return u"TOKEN_EXPIRED"_s;
    }
    return u"INVALID_ID_TOKEN"_s;
}

// True means that *auth describes the caller and nothing has been sent.
bool AuthService::readIdToken(HttpConnection *connection, const QJsonObject &body,
                              AuthContext *auth)
{
    QString idToken;
    if (!readString(connection, body, u"idToken"_s, &idToken))
        return false;
    const QString failure = idToken.isEmpty() ? u"MISSING_ID_TOKEN"_s : checkIdToken(idToken, auth);
    if (!failure.isEmpty()) {
        connection->respond(errorReply(failure));
        return false;
    }
    return true;
}

void AuthService::lookup(HttpConnection *connection, const QJsonObject &body)
{
    AuthContext auth;
    if (!readIdToken(connection, body, &auth))
        return;
    // Dereferenced without a test: readIdToken() has just turned away tokens whose account is
    // gone, and nothing in between removes one.
    const Account account = *m_accounts->byUid(auth.uid);
    // Sign-in times are stored in seconds and createdAt in milliseconds, hence the factor. After a
    // sign-up at 1700000000500 ms the sign-in time is only 1700000000000, so the larger value is
    // reported below and the last login never precedes the creation. It also covers an account
    // without refresh tokens, where this is 0.
    const qint64 lastSignIn = m_accounts->lastSignInAt(account.uid) * 1000;
    QJsonObject user{
        {u"localId"_s, account.uid},
        {u"email"_s, account.email},
        {u"emailVerified"_s, false},
        // The password is set when the account is made or its tokens are revoked, so this
        // moment is the last password change.
        {u"passwordUpdatedAt"_s, account.validSince * 1000},
        {u"providerUserInfo"_s, QJsonArray{QJsonObject{{u"providerId"_s, u"password"_s},
                                                       {u"email"_s, account.email},
                                                       {u"federatedId"_s, account.email},
                                                       {u"rawId"_s, account.email}}}},
        {u"validSince"_s, QString::number(account.validSince)},
        {u"lastLoginAt"_s, QString::number(qMax(lastSignIn, account.createdAt))},
        {u"createdAt"_s, QString::number(account.createdAt)},
    };
    if (account.disabled)
        user.insert(u"disabled"_s, true);
    connection->respond(HttpResponse::json(
        200, QJsonObject{{u"kind"_s, u"identitytoolkit#GetAccountInfoResponse"_s},
                         {u"users"_s, QJsonArray{user}}}));
}

// The ID token alone names the account to delete, so callers can delete only their own. The store
// removes the refresh tokens along with it.
void AuthService::deleteAccount(HttpConnection *connection, const QJsonObject &body)
{
    AuthContext auth;
    if (!readIdToken(connection, body, &auth))
        return;
    if (!m_accounts->remove(auth.uid)) {
        qWarning("account deletion failed: the database refused the change");
        connection->respond(internalError());
        return;
    }
    connection->respond(HttpResponse::json(
        200, QJsonObject{{u"kind"_s, u"identitytoolkit#DeleteAccountResponse"_s}}));
    // Sent only after a successful removal and after the reply. Listeners get just the uid,
    // because the store no longer knows the account.
    Q_EMIT accountRevoked(auth.uid);
}

// Exchanges a refresh token for a new ID token. The field names are in camel case here because
// both body parsers have converted them from grant_type and refresh_token.
void AuthService::refresh(HttpConnection *connection, const QJsonObject &body)
{
    QString grantType;
    QString refreshToken;
    if (!readString(connection, body, u"grantType"_s, &grantType) ||
        !readString(connection, body, u"refreshToken"_s, &refreshToken)) {
        return;
    }
    QString failure;
    std::optional<QPair<QString, qint64>> session;
    std::optional<Account> account;
    // The later conditions also fill session and account, and each relies on the ones before it:
    // session->first is read only if the token was found. With an empty failure both are therefore
    // set. A token made under another scope is not found and counts as invalid.
    if (grantType.isEmpty())
        failure = u"MISSING_GRANT_TYPE"_s;
    else if (grantType != u"refresh_token"_s)
        failure = u"INVALID_GRANT_TYPE"_s;
    else if (refreshToken.isEmpty())
        failure = u"MISSING_REFRESH_TOKEN"_s;
    else if (!(session = m_accounts->resolveRefreshToken(refreshToken)) ||
             !(account = m_accounts->byUid(session->first)))
        failure = u"INVALID_REFRESH_TOKEN"_s;
    else if (account->disabled)
        failure = u"USER_DISABLED"_s;
    if (!failure.isEmpty()) {
        connection->respond(errorReply(failure));
        return;
    }
    // Passes on the time of the original sign-in, not the current time: a refresh is not a new
    // sign-in.
    const QString idToken = m_tokens->issue(*account, session->second);
    // Unlike the sign-in reply, this one uses names with underscores. The access token and the ID
    // token are the same text, and the client gets back the refresh token it sent, which stays in
    // use.
    connection->respond(HttpResponse::json(
        200, QJsonObject{{u"access_token"_s, idToken},
                         {u"expires_in"_s, QString::number(m_tokens->lifetimeSeconds())},
                         {u"token_type"_s, u"Bearer"_s},
                         {u"refresh_token"_s, refreshToken},
                         {u"id_token"_s, idToken},
                         {u"user_id"_s, account->uid},
                         {u"project_id"_s, ProjectNumber}}));
}
