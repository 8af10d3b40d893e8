/*
 * Signs accounts in and out over Firebase's REST interface and keeps one ID token usable for the
 * rest of the program. A successful signIn() creates m_session, installTokens() works out when its
 * token must be replaced, and the timer or a token request starts a refresh whose reply goes
 * through finishRefresh(). Requests that need a new token queue in m_waiters and are answered
 * together by settleWaiters(). Two counters, m_signOuts and m_sessionSerial, void replies that
 * arrive after the state they were sent for has gone. The process-wide client is built separately,
 * by a queued step that initialise() posts.
 */
#include "authclient.h"

#include "backendlog.h"
#include "configloader.h"
#include "queuedresult.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace {

// The process's default client and how far its initialisation has got.
struct DefaultClient {
    enum class State { NotStarted, Starting, Ready, Failed };
    using Waiter = std::pair<QPointer<QObject>, std::function<void(AuthClient *, const QString &)>>;

    State state = State::NotStarted;
    quint64 generation = 0; // an initialisation overtaken by shutdown() must not finish
    QPointer<AuthClient> client;
    QString error;
    QList<Waiter> waiters;
};

DefaultClient &defaultClient()
{
    static DefaultClient instance;
    return instance;
}

// Delivers through the context's event queue, so done does not run inside the caller. The client
// travels as a QPointer: if it is deleted before delivery, done receives nullptr.
void notifyInitialised(QObject *context,
                       const std::function<void(AuthClient *, const QString &)> &done,
                       AuthClient *client, const QString &error)
{
    if (!context || !done)
        return;
    QMetaObject::invokeMethod(
        context, [done, client = QPointer<AuthClient>(client), error] { done(client, error); },
        Qt::QueuedConnection);
}

// The expiry an ID token states (its "exp" claim, seconds since 1970) in ms, or 0.
qint64 statedExpiry(const QString &idToken)
{
    const QStringList parts = idToken.split(QLatin1Char('.'));
    // An ID token is a JWT: header, payload and signature joined by dots, the payload in
    // base64url. An "exp" of 1700000000 gives 1700000000000 ms; a token in another form gives 0,
    // which installTokens() treats as no statement.
    if (parts.size() != 3)
        return 0;
    const QByteArray payload = QByteArray::fromBase64(
        parts.at(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonValue exp = QJsonDocument::fromJson(payload).object().value(QLatin1String("exp"));
    return exp.isDouble() ? qint64(exp.toDouble()) * 1000 : 0;
}

// The service's text after the code: "CODE : detail".
QString detailOf(const RestReply &reply)
{
    const QString message = authReplyMessage(reply.body);
    const qsizetype colon = message.indexOf(QLatin1String(" : "));
    // Skips the three characters of " : ", so "WEAK_PASSWORD : Too short" gives "Too short".
    return colon < 0 ? QString() : message.mid(colon + 3).trimmed();
}

QString reasonOf(const RestReply &reply)
{
    if (reply.failure != RestReply::Failure::None)
        return reply.networkError;
    const QString message = authReplyMessage(reply.body);
    return message.isEmpty() ? QStringLiteral("HTTP %1").arg(reply.status)
                             : message.section(QLatin1String(" : "), 0, 0);
}

AuthResult failure(AuthError error, const QString &reason, const QString &detail = {})
{
    AuthResult result;
    result.error = error;
    result.reason = reason;
    result.message = authErrorMessage(error, detail.isEmpty() ? reason : detail);
    return result;
}

TokenResult tokenFailure(AuthError error, const QString &reason = {})
{
    TokenResult result;
    result.error = error;
    result.message = authErrorMessage(error, reason);
    return result;
}

TokenResult tokenSuccess(const QString &idToken, bool fresh)
{
    TokenResult result;
    result.idToken = idToken;
    result.fresh = fresh;
    return result;
}

// The reply of signUp or signInWithPassword as an object, or why it cannot be used.
AuthResult readAccountReply(const RestReply &reply, QJsonObject *object)
{
    // object is filled after a success status, so on an error it stays empty and the caller's
    // token lookups give empty strings. A body that is not JSON also parses to an empty object and
    // ends as "no localId".
    const AuthError error = authErrorFromReply(reply);
    if (error != AuthError::None)
        return failure(error, reasonOf(reply),
                       error == AuthError::PasswordRequirements ? detailOf(reply) : QString());
    *object = QJsonDocument::fromJson(reply.body).object();
    AuthResult result;
    result.uid = object->value(QLatin1String("localId")).toString();
    result.email = object->value(QLatin1String("email")).toString();
    if (result.uid.isEmpty())
        return failure(AuthError::UnexpectedReply, QStringLiteral("no localId"));
    return result;
}

} // namespace

AuthClient::AuthClient(const DeploymentConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_endpoints(config)
    , m_clock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AuthClient::onTimer);
}

void AuthClient::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // The pending wait was worked out with the old clock. During a refresh the timer is stopped,
    // and the reply arms it.
    if (m_session && !m_refreshing)
        armTimer(m_nextRefreshAt);
}

AuthClient::~AuthClient() = default;

void AuthClient::initialise()
{
    initialise(ConfigLoader::searchFolders());
}

void AuthClient::initialise(const QStringList &configFolders)
{
    DefaultClient &d = defaultClient();
    // A failed start also stops here: trying again takes a shutdown() first.
    if (d.state != DefaultClient::State::NotStarted)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        d.state = DefaultClient::State::Failed;
        d.error = QCoreApplication::translate(
            "AuthClient", "The backend cannot start before the application object.");
        return;
    }
    d.state = DefaultClient::State::Starting;
    // Reading the configuration waits for the event loop, so that initialise() returns at once
    // and the first screen shows before any file is touched.
    QMetaObject::invokeMethod(
        app,
        [configFolders, generation = d.generation] {
            DefaultClient &current = defaultClient();
            // After initialise(), shutdown() and initialise() again, two of these calls are queued
            // and the state is Starting for both. The generation tells them apart: the first
            // carries 0 and finds 1, so just the second loads.
            if (current.generation != generation || current.state != DefaultClient::State::Starting)
                return;
            DeploymentConfig config;
            QString error;
            if (ConfigLoader::load(configFolders, &config, &error)) {
                current.client = new AuthClient(config, QCoreApplication::instance());
                current.state = DefaultClient::State::Ready;
            } else {
                qCWarning(lcBackend, "%s", qPrintable(error));
                current.error = error;
                current.state = DefaultClient::State::Failed;
            }
            const QList<DefaultClient::Waiter> waiters = std::exchange(current.waiters, {});
            for (const auto &[context, done] : waiters)
                notifyInitialised(context, done, current.client, current.error);
        },
        Qt::QueuedConnection);
}

AuthClient *AuthClient::instance(QString *error)
{
    const DefaultClient &d = defaultClient();
    QString problem;
    switch (d.state) {
    case DefaultClient::State::NotStarted:
        problem =
            QCoreApplication::translate("AuthClient", "The backend has not been initialised.");
        break;
    case DefaultClient::State::Starting:
        problem = QCoreApplication::translate("AuthClient", "The backend is still starting.");
        break;
    case DefaultClient::State::Failed:
        problem = d.error;
        break;
    case DefaultClient::State::Ready:
        // The pointer turns null when the application object has deleted the client while the
        // state still says Ready.
        if (d.client)
            return d.client;
        problem = QCoreApplication::translate("AuthClient", "The backend has been shut down.");
        break;
    }
    if (error)
        *error = problem;
    return nullptr;
}

void AuthClient::whenInitialised(QObject *context,
                                 std::function<void(AuthClient *, const QString &)> done)
{
    DefaultClient &d = defaultClient();
    if (d.state == DefaultClient::State::Ready || d.state == DefaultClient::State::Failed) {
        QString error;
        AuthClient *client = instance(&error);
        notifyInitialised(context, done, client, error);
        return;
    }
    d.waiters.append({QPointer<QObject>(context), std::move(done)});
}

// Callbacks still waiting are dropped uncalled. The new generation voids a configuration load that
// is already queued.
void AuthClient::shutdown()
{
    DefaultClient &d = defaultClient();
    delete d.client.data();
    d.client = nullptr;
    d.error.clear();
    d.waiters.clear();
    d.state = DefaultClient::State::NotStarted;
    ++d.generation;
}

QString AuthClient::email() const
{
    return m_session ? m_session->email : QString();
}

QString AuthClient::uid() const
{
    return m_session ? m_session->uid : QString();
}

bool AuthClient::isAdministrator() const
{
    return m_session && m_config.isAdministrator(m_session->email);
}

void AuthClient::sendAccountCall(const QUrl &url, const QString &email, const QString &password,
                                 std::function<void(const RestReply &)> handle)
{
    const QJsonObject body{{QStringLiteral("email"), email},
                           {QStringLiteral("password"), password},
                           {QStringLiteral("returnSecureToken"), true}};
    m_transport.send("POST", url, "application/json",
                     QJsonDocument(body).toJson(QJsonDocument::Compact), this, std::move(handle));
}

void AuthClient::signIn(const QString &email, const QString &password, QObject *context, Done done)
{
    // Both values are taken before sending: the count shows on arrival whether signOut() ran in
    // between, and the token's lifetime is counted from sentAt. The account signed in so far stays
    // until the reply succeeds.
    const quint64 signOuts = m_signOuts;
    const qint64 sentAt = m_clock();
    sendAccountCall(
        m_endpoints.signInUrl(), email, password,
        [this, signOuts, sentAt, guard = QPointer<QObject>(context),
         done = std::move(done)](const RestReply &reply) {
            QJsonObject object;
            AuthResult result = readAccountReply(reply, &object);
            const QString idToken = object.value(QLatin1String("idToken")).toString();
            const QString refreshToken = object.value(QLatin1String("refreshToken")).toString();
            if (result.ok() && (idToken.isEmpty() || refreshToken.isEmpty()))
                result = failure(AuthError::UnexpectedReply, QStringLiteral("no tokens"));
            if (result.ok() && m_signOuts != signOuts)
                result = failure(AuthError::SignedOut, QStringLiteral("signed out meanwhile"));
            if (result.ok()) {
                // installTokens() writes into m_session, so the session must exist first. The new
                // serial voids a refresh still running for the previous account; as its reply will
                // no longer clear m_refreshing, that happens here, or no refresh could start
                // again.
                m_session = Session{result.email, result.uid, {}, {}, 0, 0, 0};
                ++m_sessionSerial;
                m_refreshing = false;
                m_lastRefreshError = AuthError::None;
                m_retryDelayMs = 0;
                installTokens(idToken, refreshToken,
                              object.value(QLatin1String("expiresIn")).toString(), sentAt);
                Q_EMIT accountChanged();
                Q_EMIT tokenChanged();
            } else {
                qCInfo(lcBackend, "sign-in failed: %s", qPrintable(result.reason));
            }
            postResult(guard.data(), done, result);
        });
}

void AuthClient::createAccount(const QString &email, const QString &password, QObject *context,
                               Done done)
{
    sendAccountCall(
        m_endpoints.signUpUrl(), email, password,
        [guard = QPointer<QObject>(context), done = std::move(done)](const RestReply &reply) {
            QJsonObject object;
            const AuthResult result = readAccountReply(reply, &object);
            if (!result.ok())
                qCInfo(lcBackend, "account creation failed: %s", qPrintable(result.reason));
            // The new account's tokens are dropped: whoever is signed in stays.
            postResult(guard.data(), done, result);
        });
}

void AuthClient::signOut()
{
    // Counted even when nobody is signed in, so that a sign-in still on its way is voided as well.
    ++m_signOuts;
    if (m_session)
        endSession(AuthError::SignedOut, {});
}

void AuthClient::signOut(QObject *context, Done done)
{
    signOut();
    postResult(context, done, AuthResult{});
}

// Example with no refresh running and a token due for refresh at 3299 s that expires at 3599 s: at
// 1000 s it is handed out as it is. At 3400 s the request waits for a refresh, unless the last one
// failed, in which case the current token still serves. At 3600 s it waits in either case. While a
// refresh runs, the request joins it whatever the time.
void AuthClient::validToken(QObject *context, TokenDone done)
{
    if (!m_session) {
        postResult(context, done, tokenFailure(AuthError::NotSignedIn));
        return;
    }
    const qint64 now = m_clock();
    if (!m_refreshing) {
        if (now < m_session->refreshAt) {
            postResult(context, done, currentToken());
            return;
        }
        if (m_lastRefreshError != AuthError::None && now < m_session->expiresAt) {
            // Refreshes are failing and the next try is scheduled: use the token while it
            // lasts rather than make every request wait for the retry.
            postResult(context, done, currentToken());
            return;
        }
        // Past its time (perhaps after a sleep that held the timer back), or expired while
        // refreshes failed: try now, since the network may well be back.
    }
    m_waiters.append({QPointer<QObject>(context), std::move(done), false});
    startRefresh();
}

TokenResult AuthClient::currentToken() const
{
    return tokenSuccess(m_session->idToken, m_clock() - m_session->receivedAt < FreshTokenMs);
}

void AuthClient::refreshToken(QObject *context, TokenDone done)
{
    if (!m_session) {
        postResult(context, done, tokenFailure(AuthError::NotSignedIn));
        return;
    }
    // forced makes a failed refresh count as a failure for this caller, where validToken()'s
    // waiters may still get the current token.
    m_waiters.append({QPointer<QObject>(context), std::move(done), true});
    startRefresh();
}

// Requires m_session. Worked example, with the request sent at 0 and the reply at once: "3600"
// gives an expiry at 3599 s, and the lead is the smaller of 300 s and a fifth of 3599 s, so the
// refresh is due at 3299 s. A lifetime of 10 s expires at 9 s, has a lead of 1.8 s and is
// refreshed at 7.2 s.
void AuthClient::installTokens(const QString &idToken, const QString &refreshToken,
                               const QString &expiresIn, qint64 sentAt)
{
    bool ok = false;
    qint64 lifetimeMs = expiresIn.toLongLong(&ok) * 1000;
    // A missing or unreadable lifetime counts as an hour.
    if (!ok || lifetimeMs <= 0)
        lifetimeMs = 3600 * 1000;
    // Expiry is counted in whole seconds from an issue time rounded down, so up to a second of
    // the stated lifetime can be gone already. Counting from when the request was sent keeps
    // the estimate on the safe side of the server's clock.
    const qint64 usableMs = std::max(lifetimeMs - 1000, lifetimeMs / 2);
    qint64 expiresAt = sentAt + usableMs;
    // The token's own expiry counts when it is sooner. One that seems past already speaks of
    // a clock set differently from the server's, and the lifetime alone is the better guide.
    const qint64 now = m_clock();
    const qint64 stated = statedExpiry(idToken);
    if (stated - 1000 > now)
        expiresAt = std::min(expiresAt, stated - 1000);
    // Five minutes early as Firebase's clients do, or at 80% for short-lived tokens.
    const qint64 leadMs = std::min<qint64>(5 * 60 * 1000, (expiresAt - now) / 5);
    m_session->idToken = idToken;
    m_session->refreshToken = refreshToken;
    m_session->expiresAt = expiresAt;
    // When the reply took longer than the token's life, the lead is negative; the floor of 0 keeps
    // refreshAt from landing after expiresAt.
    m_session->refreshAt = expiresAt - std::max<qint64>(leadMs, 0);
    m_session->receivedAt = now;
    armTimer(m_session->refreshAt);
    settleWaiters([&](const TokenWaiter &) { return tokenSuccess(idToken, true); });
}

void AuthClient::armTimer(qint64 at)
{
    // The true due time is kept apart from the timer's shorter wait. A refresh due in 3299 s
    // starts the timer for 30 s, and onTimer() compares the clock and arms it again; a time
    // already past gives 0, which fires on the next turn of the event loop.
    m_nextRefreshAt = at;
    // Never longer than WakeCheckMs: the timer does not run while the machine sleeps.
    m_refreshTimer.start(int(std::clamp<qint64>(at - m_clock(), 0, WakeCheckMs)));
}

void AuthClient::onTimer()
{
    if (!m_session || m_refreshing)
        return;
    if (m_clock() >= m_nextRefreshAt)
        startRefresh();
    else
        armTimer(m_nextRefreshAt);
}

void AuthClient::startRefresh()
{
    if (!m_session || m_refreshing)
        return;
    // The flag lets later requests join this refresh, and the timer rests until installTokens() or
    // a failure arms it again.
    m_refreshing = true;
    m_refreshTimer.stop();
    const quint64 serial = m_sessionSerial;
    const qint64 sentAt = m_clock();
    // Percent-encoded because a "+" or "&" in the token would change the meaning of a form body.
    const QByteArray body = "grant_type=refresh_token&refresh_token=" +
                            QUrl::toPercentEncoding(m_session->refreshToken);
    m_transport.send("POST", m_endpoints.tokenRefreshUrl(), "application/x-www-form-urlencoded",
                     body, this, [this, serial, sentAt](const RestReply &reply) {
                         // A reply for a session that has since ended or been replaced.
                         if (serial == m_sessionSerial)
                             finishRefresh(reply, sentAt);
                     });
}

// Called with a session in place, because startRefresh()'s reply handler compares serials and each
// change of session alters the serial. The outcome is one of three: new tokens, the end of the
// session, or a retry with the waiters answered now.
void AuthClient::finishRefresh(const RestReply &reply, qint64 sentAt)
{
    m_refreshing = false;
    AuthError error = authErrorFromReply(reply);
    QString reason = reasonOf(reply);
    QJsonObject object;
    QString idToken;
    if (error == AuthError::None) {
        object = QJsonDocument::fromJson(reply.body).object();
        // The service fills in both; Firebase's JS client reads access_token.
        idToken = object.value(QLatin1String("access_token")).toString();
        if (idToken.isEmpty())
            idToken = object.value(QLatin1String("id_token")).toString();
        if (idToken.isEmpty()) {
            error = AuthError::UnexpectedReply;
            reason = QStringLiteral("no token in the refresh reply");
        }
    }
    if (error == AuthError::None) {
        m_lastRefreshError = AuthError::None;
        m_retryDelayMs = 0;
        // The refresh token may be rotated; keep the one that came back.
        QString refreshToken = object.value(QLatin1String("refresh_token")).toString();
        if (refreshToken.isEmpty())
            refreshToken = m_session->refreshToken;
        installTokens(idToken, refreshToken, object.value(QLatin1String("expires_in")).toString(),
                      sentAt);
        Q_EMIT tokenChanged();
        return;
    }
    // Checked before the retry: a refused session would be refused again, whereas a network fault
    // may pass.
    if (authErrorEndsSession(error)) {
        qCWarning(lcBackend, "the session is no longer accepted: %s", qPrintable(reason));
        endSession(error, reason);
        return;
    }
    m_lastRefreshError = error;
    // The waits run 1, 2, 4, 8, 16, 32 and then 60 s, since 64 exceeds the limit; a successful
    // refresh or a new session starts over.
    m_retryDelayMs = m_retryDelayMs == 0 ? 1000 : std::min(m_retryDelayMs * 2, MaxRetryDelayMs);
    armTimer(m_clock() + m_retryDelayMs);
    qCInfo(lcBackend, "token refresh failed (%s); next try in %d ms", qPrintable(reason),
           m_retryDelayMs);
    // Waiters are not held for the retry. From validToken() they get the current token until it
    // expires and the error afterwards; forced ones get the error.
    const bool stillValid = m_clock() < m_session->expiresAt;
    const TokenResult current = currentToken();
    settleWaiters([&](const TokenWaiter &waiter) {
        return stillValid && !waiter.forced ? current : tokenFailure(error, reason);
    });
}

void AuthClient::endSession(AuthError error, const QString &reason)
{
    // SignedOut means signOut() was called; other errors come from the service and are also
    // announced through sessionEnded().
    const bool ended = error != AuthError::SignedOut;
    // The state is cleared before anyone is told, so code reacting to the signals finds nobody
    // signed in. Raising the serial voids a refresh still on its way.
    m_session.reset();
    ++m_sessionSerial;
    m_refreshTimer.stop();
    m_refreshing = false;
    m_lastRefreshError = AuthError::None;
    m_retryDelayMs = 0;
    if (ended) {
        // Waiting calls are told the same as the user: the session is over.
        settleWaiters([&](const TokenWaiter &) {
            TokenResult result = tokenFailure(error, reason);
            result.message = sessionEndedMessage(error);
            return result;
        });
        Q_EMIT sessionEnded(error, sessionEndedMessage(error));
    } else {
        failWaiters(error, reason);
    }
    Q_EMIT accountChanged();
}

void AuthClient::failWaiters(AuthError error, const QString &reason)
{
    settleWaiters([&](const TokenWaiter &) { return tokenFailure(error, reason); });
}

void AuthClient::settleWaiters(const std::function<TokenResult(const TokenWaiter &)> &resultFor)
{
    // The list is taken out before the answers go out, so a request made meanwhile joins a new
    // list instead of changing the one being walked.
    const QList<TokenWaiter> waiters = std::exchange(m_waiters, {});
    for (const TokenWaiter &waiter : waiters)
        postResult(waiter.context.data(), waiter.done, resultFor(waiter));
}
