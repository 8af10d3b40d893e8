/*
 * Checks AuthClient against real emulator processes: signing in and out, creating accounts,
 * renewing ID tokens, losing the server or the account, and the shared default instance. Small
 * helpers wrap the asynchronous calls in awaitResult, so a test reads top to bottom and can also
 * check that a callback ran exactly once. initTestCase() starts the shared emulators and creates
 * one known account before the tests run. Tests take new clients, so no session carries over, but
 * accounts stay in the shared emulator, which is why new ones get unique addresses. Database
 * writes serve to show whether the session's token is really accepted.
 */
#include "authclient.h"
#include "awaitresult.h"
#include "databaseclient.h"
#include "emulatorprocess.h"
#include "testconfig.h"
#include "testhttp.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

// Lets AuthError travel in a QVariant, both as a test data column and as a recorded argument of
// sessionEnded.
Q_DECLARE_METATYPE(AuthError)

namespace {

// An account that exists before any test runs; its password has blanks around it.
const QString TakenEmail = QStringLiteral("taken@example.com");
const QString TakenPassword = QStringLiteral(" pass word ");

// Twelve hex digits of a random UUID keep addresses apart, as accounts outlive the test that made
// them while the emulator runs.
QString uniqueEmail()
{
    return QStringLiteral("u%1@example.com")
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// With email enumeration protection (the emulator's --enumeration-protection, the default of
// new production projects) a failed sign-in never says which of the two was wrong.
AuthError signInFailure(AuthError unprotected)
{
    // The expectation follows the option text in the environment: with it, WrongPassword and
    // EmailNotFound both become InvalidCredentials; without it, each is expected as passed in.
    const bool protectedProject = qEnvironmentVariable("TOLLGATE_EMULATOR_ARGS")
                                      .contains(QLatin1String("--enumeration-protection"));
    return protectedProject ? AuthError::InvalidCredentials : unprotected;
}

using AuthCall = std::function<void(QObject *, AuthClient::Done)>;
using TokenCall = std::function<void(QObject *, AuthClient::TokenDone)>;

// Capturing by reference is enough, because awaitResult calls the lambda before it returns. If no
// answer comes, calls stays 0 and the result is a default one, so tests look at calls as well as
// at the result.
Awaited<AuthResult> signIn(AuthClient &client, const QString &email, const QString &password)
{
    return awaitResult<AuthResult>(AuthCall([&](QObject *context, AuthClient::Done done) {
        client.signIn(email, password, context, std::move(done));
    }));
}

Awaited<AuthResult> createAccount(AuthClient &client, const QString &email, const QString &password)
{
    return awaitResult<AuthResult>(AuthCall([&](QObject *context, AuthClient::Done done) {
        client.createAccount(email, password, context, std::move(done));
    }));
}

Awaited<TokenResult> validToken(AuthClient &client)
{
    return awaitResult<TokenResult>(TokenCall([&](QObject *context, AuthClient::TokenDone done) {
        client.validToken(context, std::move(done));
    }));
}

// When an ID token expires, in ms since the epoch, from its own claims.
qint64 expiryMs(const QString &idToken)
{
    // A token is three Base64url parts joined by dots, and index 1 is the payload with the claims.
    // Its exp claim is in seconds, so 1700000000 becomes 1700000000000 ms. Text without a second
    // part yields 0.
    const QByteArray payload = QByteArray::fromBase64(idToken.toLatin1().split('.').value(1),
                                                      QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(payload).object().value("exp").toInteger() * 1000;
}

// Writes through the client's own database path, so the outcome shows how the session's current
// token fares with the server.
Awaited<DatabaseResult> setValue(const DatabaseRef &ref, const QJsonValue &value)
{
    return awaitResult<DatabaseResult>(std::function<void(QObject *, DatabaseDone)>(
        [&](QObject *context, DatabaseDone done) { ref.set(value, context, std::move(done)); }));
}

} // namespace

class TestAuthClient final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void signInAsAdministrator();
    void failures_data();
    void failures();
    void passwordIsSentAsTyped();
    void createAccountKeepsTheSignedInAccount();
    void signOut();
    void signOutOverridesARunningSignIn();
    void callbackDiesWithItsContext();
    void timeout();

    void refreshesBeforeExpiry();
    void refreshOnDemand();
    void recoversAfterTheServerReturns();
    void writeAfterASleepPastTheTokensHour();
    void deletedAccountEndsTheSession();

    void defaultInstance();

private:
    // The returned client starts signed out and shares only the emulator with the other tests.
    std::unique_ptr<AuthClient> newClient(const EmulatorProcess &emulator)
    {
        return std::make_unique<AuthClient>(TestConfig::of(emulator));
    }

    // Serves most tests; accounts created in one test are still there in the next.
    EmulatorProcess m_emulator;
    EmulatorProcess m_shortTokens; // ID tokens that last 2 seconds
    TestHttp m_http;
};

void TestAuthClient::initTestCase()
{
    // The rules are chosen before the process is started, here and for the second emulator.
    QVERIFY(m_emulator.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(m_emulator.start());
    QVERIFY(!m_emulator.adminPassword().isEmpty());
    // The known account is made by plain HTTP, not through AuthClient, so the sign-in tests do not
    // depend on createAccount() working.
    QCOMPARE(
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), TakenEmail, TakenPassword).status,
        200);
    QVERIFY(m_shortTokens.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(m_shortTokens.start({"--token-lifetime", "2"}));
}

void TestAuthClient::signInAsAdministrator()
{
    auto client = newClient(m_emulator);
    // The spies are attached before signing in so that the counts below cover the whole sign-in:
    // one account change and one token change.
    QSignalSpy accountChanged(client.get(), &AuthClient::accountChanged);
    QSignalSpy tokenChanged(client.get(), &AuthClient::tokenChanged);
    QVERIFY(!client->isSignedIn());

    // The administrator list is matched ignoring case; the address is sent as typed.
    const auto signedIn = signIn(*client, "Admin@Example.com", m_emulator.adminPassword());
    QCOMPARE(signedIn.calls, 1);
    QVERIFY2(signedIn.result->ok(), qPrintable(signedIn.result->message));
    // The address reported is the service's lower-case form, not the text that was typed.
    QCOMPARE(signedIn.result->email, "admin@example.com");
    QVERIFY(!signedIn.result->uid.isEmpty());
    QVERIFY(client->isSignedIn());
    QCOMPARE(client->email(), "admin@example.com");
    QVERIFY(client->isAdministrator());
    QCOMPARE(accountChanged.count(), 1);
    QCOMPARE(tokenChanged.count(), 1);

    const auto token = validToken(*client);
    QVERIFY(token.result->ok());
    // Two dots mean three parts, the form of a signed JSON Web Token.
    QCOMPARE(token.result->idToken.count('.'), 2);

    // Signing in again without signing out replaces the account, and the administrator flag must
    // follow the new one instead of lingering.
    const auto user = signIn(*client, TakenEmail, TakenPassword);
    QVERIFY(user.result->ok());
    QCOMPARE(client->email(), TakenEmail);
    QVERIFY(!client->isAdministrator());
}

void TestAuthClient::failures_data()
{
    QTest::addColumn<bool>("create"); // createAccount, else signIn
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<AuthError>("expected");

    // The stored password begins and ends with a blank, so the trimmed text is a different, wrong
    // password.
    QTest::newRow("wrong password: blanks matter") << false << TakenEmail << TakenPassword.trimmed()
                                                   << signInFailure(AuthError::WrongPassword);
    QTest::newRow("unknown e-mail") << false << "nobody@example.com"
                                    << "secret1" << signInFailure(AuthError::EmailNotFound);
    QTest::newRow("empty password") << false << TakenEmail << "" << AuthError::MissingPassword;
    // The empty address is a placeholder that failures() replaces with a unique one, so only the
    // password can be at fault. Five characters are one short of the service's minimum of six.
    QTest::newRow("weak password") << true << ""
                                   << "12345" << AuthError::WeakPassword;
    // The address alone decides here: the password is long enough and is not the account's own.
    QTest::newRow("e-mail in use") << true << TakenEmail << "secret1" << AuthError::EmailExists;
    QTest::newRow("not an e-mail address") << true << "no-at-sign"
                                           << "secret1" << AuthError::InvalidEmail;
}

void TestAuthClient::failures()
{
    QFETCH(bool, create);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(AuthError, expected);
    if (email.isEmpty())
        email = uniqueEmail();

    auto client = newClient(m_emulator);
    QSignalSpy accountChanged(client.get(), &AuthClient::accountChanged);
    const auto outcome =
        create ? createAccount(*client, email, password) : signIn(*client, email, password);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, expected);
    // The message must be the one that belongs to the error code, so a caller can show it as it
    // is.
    QCOMPARE(outcome.result->message, authErrorMessage(expected));
    // A failed call, whether signing in or creating an account, leaves the client signed out and
    // announces nothing.
    QVERIFY(!client->isSignedIn());
    QCOMPARE(accountChanged.count(), 0);
}

void TestAuthClient::passwordIsSentAsTyped()
{
    auto client = newClient(m_emulator);
    const auto taken = signIn(*client, TakenEmail, TakenPassword);
    QVERIFY(taken.result->ok());

    // Six characters only with its blanks: the service would call the trimmed text too weak.
    const QString email = uniqueEmail();
    // Two blanks, three letters and one blank make six characters; trimmed, three would remain.
    const auto created = createAccount(*client, email, "  abc ");
    QVERIFY2(created.result->ok(), qPrintable(created.result->message));
    // Both sign-ins are needed. If blanks were dropped on creation and on sign-in alike, the
    // second would still pass, but then the first would wrongly succeed.
    QCOMPARE(signIn(*client, email, "abc").result->error, signInFailure(AuthError::WrongPassword));
    QVERIFY(signIn(*client, email, "  abc ").result->ok());
}

void TestAuthClient::createAccountKeepsTheSignedInAccount()
{
    auto client = newClient(m_emulator);
    QVERIFY(signIn(*client, EmulatorProcess::AdminEmail, m_emulator.adminPassword()).result->ok());
    // Kept to show later that the very same token is still in effect, not merely one for the same
    // account.
    const QString adminToken = validToken(*client).result->idToken;
    QSignalSpy accountChanged(client.get(), &AuthClient::accountChanged);
    QSignalSpy tokenChanged(client.get(), &AuthClient::tokenChanged);

    const QString email = uniqueEmail();
    const auto created = createAccount(*client, email, "secret1");
    QCOMPARE(created.calls, 1);
    QVERIFY2(created.result->ok(), qPrintable(created.result->message));
    QCOMPARE(created.result->email, email);
    QVERIFY(!created.result->uid.isEmpty());

    // The service answers a sign-up with tokens for the new account. The client must not adopt
    // them, or an administrator who creates an account would end up signed in as the new user.
    QCOMPARE(client->email(), EmulatorProcess::AdminEmail);
    QVERIFY(client->isAdministrator());
    QCOMPARE(validToken(*client).result->idToken, adminToken);
    QCOMPARE(accountChanged.count(), 0);
    QCOMPARE(tokenChanged.count(), 0);

    // A separate client proves that the new account works without touching the first client's
    // session.
    auto other = newClient(m_emulator);
    QVERIFY(signIn(*other, email, "secret1").result->ok());
}

void TestAuthClient::signOut()
{
    auto client = newClient(m_emulator);
    QVERIFY(signIn(*client, TakenEmail, TakenPassword).result->ok());
    QSignalSpy accountChanged(client.get(), &AuthClient::accountChanged);

    const auto signedOut =
        awaitResult<AuthResult>(AuthCall([&](QObject *context, AuthClient::Done done) {
            client->signOut(context, std::move(done));
        }));
    QCOMPARE(signedOut.calls, 1);
    QVERIFY(signedOut.result->ok());
    QVERIFY(!client->isSignedIn());
    QVERIFY(client->email().isEmpty());
    QVERIFY(!client->isAdministrator());
    QCOMPARE(accountChanged.count(), 1);
    // Once signed out, a token request is answered with an error, not with the token of the
    // session that ended.
    QCOMPARE(validToken(*client).result->error, AuthError::NotSignedIn);

    // This call passes no callback, and the count stays at one because there is no account left to
    // change.
    client->signOut(); // signing out twice is harmless
    QCOMPARE(accountChanged.count(), 1);
}

void TestAuthClient::signOutOverridesARunningSignIn()
{
    auto client = newClient(m_emulator);
    const auto outcome =
        awaitResult<AuthResult>(AuthCall([&](QObject *context, AuthClient::Done done) {
            // Both calls are made before the event loop runs again, so the sign-in cannot have
            // been answered when the sign-out comes. Its callback must still run, once and with
            // SignedOut, and a late answer must not sign the client in.
            client->signIn(TakenEmail, TakenPassword, context, std::move(done));
            client->signOut();
        }));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, AuthError::SignedOut);
    QVERIFY(!client->isSignedIn());
}

void TestAuthClient::callbackDiesWithItsContext()
{
    auto client = newClient(m_emulator);
    int calls = 0;
    auto context = std::make_unique<QObject>();
    client->signIn(TakenEmail, TakenPassword, context.get(), [&](const AuthResult &) { ++calls; });
    // Destroyed before the event loop has had a chance to deliver the answer, so the callback
    // cannot have run yet.
    context.reset();
    // The sign-in itself still happens; only its callback is gone.
    QTRY_VERIFY(client->isSignedIn());
    // Leaves time for a stray callback to arrive and be counted before the check.
    QTest::qWait(100);
    QCOMPARE(calls, 0);
}

void TestAuthClient::timeout()
{
    // Accepts connections and never answers.
    QTcpServer silent;
    // No port is given, so the system picks a free one, which goes into the configuration below.
    // The connection succeeds and no byte ever comes back, so only the client's own timeout can
    // end the request.
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    DeploymentConfig config = TestConfig::of(m_emulator);
    config.emulatorHost = QStringLiteral("127.0.0.1:%1").arg(silent.serverPort());
    AuthClient client(config);
    client.setTransferTimeout(300);

    QElapsedTimer elapsed;
    elapsed.start();
    const auto outcome = signIn(client, TakenEmail, TakenPassword);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, AuthError::Timeout);
    // Far above the 300 ms limit to allow for a slow machine, yet below the 20 seconds awaitResult
    // waits, so it is the client that must have given up.
    QVERIFY(elapsed.elapsed() < 5000);
}

void TestAuthClient::refreshesBeforeExpiry()
{
    // Tokens of four seconds: several lifetimes pass quickly, and the time a refresh leaves
    // before expiry is not eaten up by a loaded machine.
    EmulatorProcess emulator;
    // This test runs its own emulator because it needs a lifetime that neither shared one has.
    QVERIFY(emulator.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(emulator.start({"--token-lifetime", "4"}));
    auto client = newClient(emulator);
    // Every token that took effect, with the wall-clock moment it did.
    QList<QPair<qint64, QString>> tokens;
    QObject context;
    // Connected before signing in so that the first token is recorded too.
    connect(client.get(), &AuthClient::tokenChanged, &context, [&] {
        // The moment is taken when the signal arrives, not in the callback, so the time needed to
        // answer validToken() does not count against the refresh.
        const qint64 at = QDateTime::currentMSecsSinceEpoch();
        client->validToken(&context, [&tokens, at](const TokenResult &token) {
            tokens.append({at, token.idToken});
        });
    });
    QVERIFY(signIn(*client, EmulatorProcess::AdminEmail, emulator.adminPassword()).result->ok());
    DatabaseClient database(client.get());
    const DatabaseRef ref = database.ref("VehicleInfo").child("refresh");

    // Nobody asks for a token, yet it is refreshed on its own, each time before the token in
    // effect expires.
    QTRY_VERIFY_WITH_TIMEOUT(tokens.size() >= 4, 60000);
    // Starts at 1 because each token is compared with the one before it: token 1 must have taken
    // effect before the exp of token 0, and so on.
    for (qsizetype i = 1; i < tokens.size(); ++i) {
        const qint64 expired = expiryMs(tokens.at(i - 1).second);
        QVERIFY2(tokens.at(i).first < expired,
                 qPrintable(QStringLiteral("token %1 came %2 ms after the one before expired")
                                .arg(i)
                                .arg(tokens.at(i).first - expired)));
    }
    // The first token really expires: a request with it is refused then.
    const QString first = tokens.first().second;
    // Waits for the expiry stated in the token itself, since the refreshes may have come early
    // enough for the first token still to be valid.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentMSecsSinceEpoch() >= expiryMs(first), 10000);
    // The old token is put into the URL by hand and sent by plain HTTP, because the client would
    // use its current one.
    const QUrl url = client->endpoints().databaseUrl(ref.path(), first);
    QCOMPARE(m_http.request("PUT", url.toString(), "1").status, 401);

    // Writes one after another, through two more lifetimes, all go through.
    const qsizetype until = tokens.size() + 2;
    // Bounds the loop below, which would otherwise go on forever if no refresh came.
    const QDeadlineTimer ceiling(60000);
    // With four tokens so far, writing goes on until there are six. The event loop runs inside
    // setValue(), and that is what lets the refreshes happen between and during the writes.
    for (int i = 0; tokens.size() < until; ++i) {
        QVERIFY2(!ceiling.hasExpired(), "no refresh while writing");
        const auto written = setValue(ref, i);
        QCOMPARE(written.calls, 1);
        QVERIFY2(written.result->ok(),
                 qPrintable(QString::number(i) + ": " + written.result->message));
    }
}

void TestAuthClient::refreshOnDemand()
{
    auto client = newClient(m_emulator);
    // Without a session there is nothing to refresh, and the caller must still get an answer.
    const auto notSignedIn =
        awaitResult<TokenResult>(TokenCall([&](QObject *context, AuthClient::TokenDone done) {
            client->refreshToken(context, std::move(done));
        }));
    QCOMPARE(notSignedIn.result->error, AuthError::NotSignedIn);

    QVERIFY(signIn(*client, TakenEmail, TakenPassword).result->ok());
    QSignalSpy tokenChanged(client.get(), &AuthClient::tokenChanged);
    // Two requests while one refresh runs share it.
    int calls = 0;
    QObject context;
    // A success adds 1 and a failure 100, so the final value 1 means exactly one successful
    // answer; 2 would be a double answer and 100 a failed one.
    client->refreshToken(&context, [&](const TokenResult &t) { calls += t.ok() ? 1 : 100; });
    // Issued before the event loop could deliver the first answer, so it meets a refresh that is
    // still running. Both callers are answered, while tokenChanged counts a single refresh.
    const auto refreshed = awaitResult<TokenResult>(TokenCall(
        [&](QObject *c, AuthClient::TokenDone done) { client->refreshToken(c, std::move(done)); }));
    QCOMPARE(refreshed.calls, 1);
    QVERIFY(refreshed.result->ok());
    QCOMPARE(calls, 1);
    QCOMPARE(tokenChanged.count(), 1);
}

void TestAuthClient::recoversAfterTheServerReturns()
{
    auto client = newClient(m_shortTokens);
    QVERIFY(
        signIn(*client, EmulatorProcess::AdminEmail, m_shortTokens.adminPassword()).result->ok());
    DatabaseClient database(client.get());
    const DatabaseRef ref = database.ref("VehicleInfo").child("recovery");
    QSignalSpy tokenChanged(client.get(), &AuthClient::tokenChanged);
    // Read before the process is killed: the client's configuration keeps this address, so the
    // server has to come back on the same port.
    const quint16 port = m_shortTokens.port();
    m_shortTokens.kill();

    // With the server gone, every call fails promptly with a network error.
    auto other = newClient(m_shortTokens);
    QCOMPARE(signIn(*other, TakenEmail, TakenPassword).result->message,
             "The server cannot be reached. Check the connection and try again.");
    QTest::qWait(2000); // past expiry, with failed refreshes behind
    // An unreachable server says nothing about the account, so the session is kept although no
    // valid token can be had. Calls report NetworkError, not NotSignedIn.
    QVERIFY(client->isSignedIn());
    QCOMPARE(validToken(*client).result->error, AuthError::NetworkError);
    const auto refused = setValue(ref, 1);
    QCOMPARE(refused.calls, 1);
    QCOMPARE(refused.result->error, DatabaseError::NetworkError);

    // Back on the same address, the session resumes on its own at the next retry.
    tokenChanged.clear();
    QVERIFY(m_shortTokens.start({"--token-lifetime", "2", "--port", QString::number(port)}));
    QCOMPARE(m_shortTokens.port(), port);
    QTRY_VERIFY_WITH_TIMEOUT(tokenChanged.count() > 0, 10000);
    // Shows that the restarted server accepts the renewed token, not just that the client
    // announced one.
    const auto written = setValue(ref, 2);
    QVERIFY2(written.result->ok(), qPrintable(written.result->message));
}

// Timers stop while a laptop sleeps, so only the wall clock can tell that the token's hour is
// over when it wakes.
void TestAuthClient::writeAfterASleepPastTheTokensHour()
{
    auto client = newClient(m_emulator);
    qint64 offset = 0;
    client->setClock([&offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
    QVERIFY(signIn(*client, TakenEmail, TakenPassword).result->ok());
    DatabaseClient database(client.get());
    QSignalSpy tokenChanged(client.get(), &AuthClient::tokenChanged);

    // Moves the client's clock 7,200,000 ms ahead, two hours, well past the token's hour, while
    // the client's timers see no time pass.
    offset = 2 * 3600 * 1000;
    const auto written = setValue(database.ref("VehicleInfo").child("after-sleep"), 1);
    QCOMPARE(written.calls, 1);
    QVERIFY2(written.result->ok(), qPrintable(written.result->message));
    // Renewed before the write went out.
    QCOMPARE(tokenChanged.count(), 1);
    // The new token states an expiry two hours "ago" by this clock: its lifetime is trusted
    // instead, rather than refreshing it over and over.
    const auto token = validToken(*client);
    // Asking again must not start another refresh, so the count is still one afterwards.
    QVERIFY(token.result->ok() && token.result->fresh);
    QCOMPARE(tokenChanged.count(), 1);
}

void TestAuthClient::deletedAccountEndsTheSession()
{
    const QString email = uniqueEmail();
    // A throwaway account, since it is deleted below and the shared one is needed by other tests.
    QCOMPARE(m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), email, "secret1").status,
             200);
    auto client = newClient(m_emulator);
    qint64 offset = 0;
    client->setClock([&offset] { return QDateTime::currentMSecsSinceEpoch() + offset; });
    QVERIFY(signIn(*client, email, "secret1").result->ok());
    // The account's own ID token is what authorises its deletion.
    const QString idToken = validToken(*client).result->idToken;
    const QString deleteUrl =
        m_emulator.baseUrl() +
        "/identitytoolkit.googleapis.com/v1/accounts:delete?key=" + m_emulator.apiKey();
    QCOMPARE(m_http.postJson(deleteUrl, QJsonObject{{"idToken", idToken}}).status, 200);
    QSignalSpy ended(client.get(), &AuthClient::sessionEnded);
    QSignalSpy accountChanged(client.get(), &AuthClient::accountChanged);

    // The client is not told of the deletion. Moving the clock past the token's expiry makes the
    // next write ask for a refresh, and the service refuses that for an account that is gone.
    offset = 2 * 3600 * 1000;
    DatabaseClient database(client.get());
    const auto written = setValue(database.ref("VehicleInfo").child("orphan"), 1);
    QCOMPARE(written.calls, 1);
    // The caller of the write is answered too, with NotSignedIn and, below, with the same text
    // that sessionEnded carries, so both explain the loss alike.
    QCOMPARE(written.result->error, DatabaseError::NotSignedIn);
    QCOMPARE(ended.count(), 1);
    // The service may name either the refresh token or the user as the reason, and both end the
    // session.
    const auto why = ended.at(0).at(0).value<AuthError>();
    QVERIFY2(why == AuthError::InvalidRefreshToken || why == AuthError::UserNotFound,
             qPrintable(QString::number(int(why))));
    QCOMPARE(ended.at(0).at(1).toString(), sessionEndedMessage(why));
    QCOMPARE(written.result->message, sessionEndedMessage(why));
    QVERIFY(!client->isSignedIn());
    QCOMPARE(accountChanged.count(), 1);
}

void TestAuthClient::defaultInstance()
{
    QString error;
    // Before initialise() there is neither an instance nor a default database client, and the
    // error text says why.
    QVERIFY(!AuthClient::instance(&error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!DatabaseClient::instance());

    QTemporaryDir folder;
    // The copy gets the file name that is looked for in the folders passed to initialise().
    QVERIFY(QFile::copy(m_emulator.configFile(), QDir(folder.path()).filePath("tollgate.json")));
    AuthClient::initialise({folder.path()});
    // initialise() returns before the client exists.
    QVERIFY(!AuthClient::instance(&error));

    AuthClient *ready = nullptr;
    QObject context;
    // The callback delivers the client once setup is done and overwrites error, which still holds
    // the text from the call above; the check for an empty error depends on that.
    AuthClient::whenInitialised(&context, [&](AuthClient *client, const QString &problem) {
        ready = client;
        error = problem;
    });
    QTRY_VERIFY(ready);
    QVERIFY(error.isEmpty());
    QCOMPARE(AuthClient::instance(), ready);
    QCOMPARE(ready->config().apiKey, EmulatorProcess::ApiKey);
    DatabaseClient *database = DatabaseClient::instance();
    QVERIFY(database);
    // Repeated calls return the same object, bound to the default AuthClient, so database users
    // share its session.
    QCOMPARE(DatabaseClient::instance(), database);
    QCOMPARE(database->auth(), ready);

    AuthClient::shutdown();
    QVERIFY(!AuthClient::instance());
    QTemporaryDir empty;
    // Initialising again after shutdown() must work, this time with a folder that has no
    // configuration file.
    AuthClient::initialise({empty.path()});
    // Polls for the whole condition, because setup finishes later and a different error may be
    // reported until then.
    QTRY_VERIFY(!AuthClient::instance(&error) && error.contains("tollgate.json") &&
                error.contains("not found"));
    // Clears the failed setup as well, so no default state outlives the test.
    AuthClient::shutdown();
}

// Network access and timers need only a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestAuthClient)
#include "tst_authclient.moc"
