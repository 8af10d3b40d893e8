#pragma once

#include "authcontext.h"
#include "deploymentconfig.h"
#include "httpresponse.h"

#include "signinthrottle.h"

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <optional>

struct Account;
class AccountStore;
class HashQueue;
class HttpConnection;
class HttpRequest;
class QJsonObject;
class TokenIssuer;

// The Identity Toolkit and Secure Token endpoints: sign-up, password sign-in, account lookup
// and deletion, and token refresh, answered the way the real services answer them. This class
// reads the requests and writes the answers; the tokens themselves come from a TokenIssuer.
// Lives on the server's thread. Password hashing runs on a small pool of worker threads, in the
// fair order of a HashQueue; its result is handled back on the server's thread, and a request
// whose connection has gone by then is dropped. A sign-in for an address without an account
// hashes all the same, so its answer takes as long as a wrong password's; password guesses
// are throttled per address.
class AuthService final : public QObject {
    Q_OBJECT
public:
    AuthService(const DeploymentConfig &config, AccountStore *accounts, TokenIssuer *tokens,
                QObject *parent = nullptr);
    ~AuthService() override;

    static bool handles(const QByteArray &path);
    // Refuses, before it is read, a body larger than any of these requests needs.
    static std::optional<HttpResponse> checkHead(const HttpRequest &head);

    // Email enumeration protection, as new production projects have it: a failed sign-in says
    // INVALID_LOGIN_CREDENTIALS, never whether the address has an account.
    void setEnumerationProtection(bool on) { m_enumerationProtection = on; }
    void handle(HttpConnection *connection, const HttpRequest &request);

Q_SIGNALS:
    // After an account was deleted or its password changed: its tokens no longer hold.
    void accountRevoked(const QString &uid);

private:
    enum class Operation { SignUp, SignIn, Lookup, Delete, Refresh };

    void signUp(HttpConnection *connection, const QJsonObject &body);
    void signIn(HttpConnection *connection, const QJsonObject &body);
    void lookup(HttpConnection *connection, const QJsonObject &body);
    void deleteAccount(HttpConnection *connection, const QJsonObject &body);
    void refresh(HttpConnection *connection, const QJsonObject &body);

    // Empty when the token is good, else the error code to answer with.
    QString checkIdToken(const QString &token, AuthContext *auth) const;
    // Reads the request's idToken and checks it; answers the request and returns false when it
    // is missing or not valid.
    bool readIdToken(HttpConnection *connection, const QJsonObject &body, AuthContext *auth);
    QString loginFailure(const QString &code) const;
    // Answers with the tokens of a fresh sign-in, or with an error.
    void respondSignedIn(HttpConnection *connection, const Account &account, bool newAccount);

    // Queues work for the hashing pool under the e-mail address it is for, then runs
    // done(connection, result) on this thread if the connection is still open. False when the
    // queue refuses it.
    template <typename Result>
    bool offThread(const QString &email, HttpConnection *connection, std::function<Result()> work,
                   std::function<void(HttpConnection *, Result)> done);

    DeploymentConfig m_config;
    AccountStore *m_accounts;
    TokenIssuer *m_tokens;
    HashQueue *m_hashes;
    SignInThrottle m_throttle;
    QElapsedTimer m_clock;
    QByteArray m_unknownAccountHash; // what an address without an account is checked against
    bool m_enumerationProtection = false;
};
