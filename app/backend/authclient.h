#pragma once

#include "authresult.h"
#include "backendendpoints.h"
#include "deploymentconfig.h"
#include "resttransport.h"
#include "tokenresult.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

// E-mail and password accounts in Firebase Authentication, over its REST interface.
//
// At most one account is signed in per process; signing in replaces it. createAccount() makes a
// new account without touching the signed-in one, so an administrator who creates a user stays
// signed in as themself. The signed-in account's ID token is held in memory only and refreshed
// before it expires; DatabaseClient asks for it with validToken().
//
// A token's age is judged by the wall clock against the expiry the token states, not by a
// timer alone: a laptop that slept past the token's hour stops its timers with it, and the
// first call after it wakes must not go out with a dead token. The refresh timer therefore
// wakes at least every WakeCheckMs to look at the wall clock.
//
// Every call completes exactly once, with success or an AuthError, by calling done, unless
// context has been destroyed by then (then done is dropped). Completions never run inside the
// call that started them. E-mail and password are sent exactly as given.
//
// Thread: create and use on the GUI thread; every callback and signal arrives on it.
class AuthClient final : public QObject {
    Q_OBJECT

public:
    using Done = std::function<void(const AuthResult &)>;
    using TokenDone = std::function<void(const TokenResult &)>;
    // Milliseconds since 1970; tests move it.
    using Clock = std::function<qint64()>;

    // Refreshes are retried after 1 s, doubling up to this.
    static constexpr int MaxRetryDelayMs = 60000;
    // A token this young was accepted by the service moments ago; a refusal with it is the
    // rules speaking, not the token's age.
    static constexpr qint64 FreshTokenMs = 60000;
    static constexpr int WakeCheckMs = 30000;

    explicit AuthClient(const DeploymentConfig &config, QObject *parent = nullptr);
    ~AuthClient() override;

    // The default client of the process. initialise() starts reading tollgate.json (see
    // ConfigLoader) and returns at once; the client exists once the event loop has run. Calling
    // it again does nothing until shutdown(). Needs the application object.
    static void initialise();
    static void initialise(const QStringList &configFolders);
    // The default client, or nullptr (with error set) while it is not initialised, still being
    // initialised, or when its configuration could not be read (error then names the file).
    static AuthClient *instance(QString *error = nullptr);
    // Calls done once initialisation has finished (at once, queued, if it already has): with
    // the client, or with nullptr and the error.
    static void whenInitialised(QObject *context,
                                std::function<void(AuthClient *client, const QString &error)> done);
    // Destroys the default client; initialise() may then be called again.
    static void shutdown();

    const DeploymentConfig &config() const { return m_config; }
    const BackendEndpoints &endpoints() const { return m_endpoints; }

    // Signs in, replacing any signed-in account once it succeeds. If signOut() is called before
    // the reply arrives, the sign-in completes with SignedOut and nobody is signed in.
    void signIn(const QString &email, const QString &password, QObject *context, Done done);
    // Creates an account. The signed-in account, if any, stays signed in.
    void createAccount(const QString &email, const QString &password, QObject *context, Done done);
    // Forgets the signed-in account and its tokens. Waiting token requests fail with SignedOut.
    void signOut();
    void signOut(QObject *context, Done done);

    bool isSignedIn() const { return m_session.has_value(); }
    QString email() const; // the signed-in account's e-mail address, empty when none
    QString uid() const;
    // Whether the signed-in account is listed in administratorAccounts (ignoring case).
    bool isAdministrator() const;

    // An ID token good for a request now: the current one while it is fresh, else the result
    // of a refresh (a running one is joined). While refreshes are failing, the current token is
    // handed out for as long as it has not expired, and the last failure after that.
    void validToken(QObject *context, TokenDone done);
    // Refreshes the token now, for instance after a stream reported auth_revoked, and hands out
    // the new one. A running refresh is joined. done may be empty.
    void refreshToken(QObject *context, TokenDone done);

    // The transfer timeout of every call (RestTransport's default otherwise).
    void setTransferTimeout(int milliseconds) { m_transport.setTransferTimeout(milliseconds); }

    // The wall clock that token ages are judged by (the system's by default).
    void setClock(Clock clock);
    qint64 now() const { return m_clock(); }

Q_SIGNALS:
    // A new ID token is in effect (after sign-in or a refresh). Open streams reconnect with it.
    void tokenChanged();
    // The signed-in account changed: signed in, signed out, or the service no longer accepts
    // the session.
    void accountChanged();
    // The service no longer accepts the session (revoked, deleted or disabled account): the
    // account is signed out, just before accountChanged(). message says why, for the user.
    void sessionEnded(AuthError error, const QString &message);

private:
    struct Session {
        QString email;
        QString uid;
        QString idToken;
        QString refreshToken;
        qint64 refreshAt = 0; // m_clock times, in ms
        qint64 expiresAt = 0;
        qint64 receivedAt = 0;
    };
    struct TokenWaiter {
        QPointer<QObject> context;
        TokenDone done;
        bool forced; // wants a newly refreshed token, not the current one
    };

    void sendAccountCall(const QUrl &url, const QString &email, const QString &password,
                         std::function<void(const RestReply &)> handle);
    void installTokens(const QString &idToken, const QString &refreshToken,
                       const QString &expiresIn, qint64 sentAt);
    void startRefresh();
    void armTimer(qint64 at);
    void onTimer();
    TokenResult currentToken() const;
    void finishRefresh(const RestReply &reply, qint64 sentAt);
    void endSession(AuthError error, const QString &reason);
    void failWaiters(AuthError error, const QString &reason);
    void settleWaiters(const std::function<TokenResult(const TokenWaiter &)> &resultFor);

    DeploymentConfig m_config;
    BackendEndpoints m_endpoints;
    RestTransport m_transport;
    Clock m_clock;

    std::optional<Session> m_session;
    quint64 m_signOuts = 0;      // sign-ins started before the latest sign-out are void
    quint64 m_sessionSerial = 0; // refresh replies for an earlier session are void
    bool m_refreshing = false;
    AuthError m_lastRefreshError = AuthError::None; // while refreshes are failing
    int m_retryDelayMs = 0;
    qint64 m_nextRefreshAt = 0; // m_clock time the timer is for
    QTimer m_refreshTimer;
    QList<TokenWaiter> m_waiters;
};
