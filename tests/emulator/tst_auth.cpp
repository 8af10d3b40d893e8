/*
 * Tests an authentication emulator from the outside: it starts the emulator, sends HTTP requests
 * to the sign-up, sign-in, lookup, delete and token endpoints, and checks status codes, JSON
 * bodies and token contents. The set-up step starts a shared instance, registers one account and
 * keeps its token, its claims and the server's signing secret, from which later tests build tokens
 * that differ in one detail. Tests that change the token lifetime, a password or the configuration
 * run an instance of their own, so the shared account stays usable. The small helpers turn paths
 * into URLs with the API key and pick fields out of replies; a null emulator pointer stands for
 * the shared instance.
 */
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>
#include <algorithm>
#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

// Paths are appended to the emulator's base address, so the host name of the public service
// becomes the first path segment.
const QString SignUpPath = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signUp");
const QString SignInPath =
    QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword");
const QString LookupPath = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:lookup");
const QString DeletePath = QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:delete");
const QString TokenPath = QStringLiteral("/securetoken.googleapis.com/v1/token");
// Ends in a slash because the rows append the method name to it, such as signupNewUser or
// verifyPassword.
const QString LegacyPath = QStringLiteral("/www.googleapis.com/identitytoolkit/v3/relyingparty/");

// The account every error case may rely on; its password has blanks around it.
const QString TakenEmail = QStringLiteral("taken@example.com");
// The outer blanks matter: one row signs in with "pass word" and must be refused. The API key test
// repeats this value inside a JSON literal, so the two have to change together.
const QString TakenPassword = QStringLiteral(" pass word ");

// Used for both encoding and decoding, because the parts of a JWT are written in the URL alphabet
// without trailing '=' signs.
constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QString uniqueEmail()
{
    return QStringLiteral("u%1@example.com")
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
}

// A JSON value that is not an object gives an empty object here, so a bad reply shows up as a
// failed comparison in the test and not as a crash.
QJsonObject object(const TestHttp::Reply &reply)
{
    return reply.json().toObject();
}

// Gives an empty string when the reply has no error object. The rows that expect status 200 depend
// on this: their expected message is empty too.
QString errorMessage(const TestHttp::Reply &reply)
{
    return object(reply)
        .value(QStringLiteral("error"))
        .toObject()
        .value(QStringLiteral("message"))
        .toString();
}

// Decodes one part of a token, 0 for the header and 1 for the claims, without checking the
// signature. Text that does not parse gives an empty object.
QJsonObject tokenPart(const QString &token, int index)
{
    // value() returns an empty array for an index past the last part, where at() would assert.
    const QByteArray part = token.toLatin1().split('.').value(index);
    return QJsonDocument::fromJson(QByteArray::fromBase64(part, Base64Url)).object();
}

// Builds a signed token as header.claims.signature. Whatever algorithm the header names, the
// signature is HMAC-SHA256, so a header with another "alg" would not match it.
QString makeToken(const QJsonObject &header, const QJsonObject &claims, const QByteArray &secret)
{
    QByteArray token = QJsonDocument(header).toJson(QJsonDocument::Compact).toBase64(Base64Url) +
                       '.' +
                       QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(Base64Url);
    // The MAC covers the encoded text including the dot between the two parts, not the JSON
    // itself. Claims whose keys are written in a different order therefore still verify, as the
    // signature is made over the new text.
    const QByteArray mac =
        QMessageAuthenticationCode::hash(token, secret, QCryptographicHash::Sha256);
    return QString::fromLatin1(token + '.' + mac.toBase64(Base64Url));
}

// Changes one character to its base64url neighbour (only the lowest of its six bits differs),
// the change a decoder that ignores unused trailing bits would not notice.
QString alterCharacter(QString token, qsizetype index)
{
    // The position of a character is its six-bit value, so the order of this string must not
    // change.
    static const QByteArray alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    // The index must not point at a dot: that is not in the alphabet, indexOf() would return -1
    // and the lookup below would leave the array.
    const qsizetype i = alphabet.indexOf(token.at(index).toLatin1());
    // Flipping the lowest bit swaps the members of a pair: 'A' (0) and 'B' (1), 'Y' (24) and 'Z'
    // (25), '-' (62) and '_' (63). The result stays within 0 to 63 and differs from the original
    // character.
    token[index] = QLatin1Char(alphabet.at(i ^ 1));
    return token;
}

} // namespace

// Qt Test runs initTestCase() first and then the other slots in the order they are declared. The
// tests share the accounts in m_emulator, so a new test should use uniqueEmail() and must leave
// the taken account's password and existence alone.
class TestAuth final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    // A slot ending in _data runs before the test of the same name and fills the table whose rows
    // that test is then run with.
    void errors_data();
    void errors();
    void apiKeyErrorsHaveTheFrontEndShape();
    void signUpAndSignIn_data();
    void signUpAndSignIn();
    void idTokenClaimsAndLookup();
    void refreshKeepsTheOriginalSignInTime();
    void alteredOrForeignTokensAreRefused_data();
    void alteredOrForeignTokensAreRefused();
    void deletedAccountLosesItsTokens();
    void concurrentSignUpsOfOneAddress();
    void secretsAreNotStoredInClear();
    void expiredTokensAreRefused();
    void administratorAndCommandLinePassword();
    void refreshTokensBelongToTheirProject();

private:
    // These talk to m_emulator unless another one is given.
    QString url(const QString &path, bool withKey = true,
                const EmulatorProcess *emulator = nullptr) const;
    TestHttp::Reply post(const QString &path, const QJsonObject &body,
                         const EmulatorProcess *emulator = nullptr);
    TestHttp::Reply lookup(const QString &idToken, const EmulatorProcess *emulator = nullptr);
    TestHttp::Reply refresh(const QString &refreshToken, const EmulatorProcess *emulator = nullptr);

    // Shared by most tests. secretsAreNotStoredInClear() stops and restarts it midway, so code
    // should ask it for its base address when needed and not keep a copy.
    EmulatorProcess m_emulator;
    TestHttp m_http;
    QByteArray m_secret;  // the emulator's signing secret, read from its data folder
    QJsonObject m_claims; // of a valid token for the taken account
    // Issued by the emulator itself when the taken account signed up; the rows with altered
    // characters start from this text.
    QString m_validToken;
};

// Joins base address, path and key. With withKey false the query is left off, so a caller can add
// a wrong key of its own or send one in a header.
QString TestAuth::url(const QString &path, bool withKey, const EmulatorProcess *emulator) const
{
    if (!emulator)
        emulator = &m_emulator;
    // The path brings its own leading slash, and the key goes in as it is, without
    // percent-encoding.
    return emulator->baseUrl() + path +
           (withKey ? QStringLiteral("?key=") + emulator->apiKey() : QString());
}

// Sends a JSON body with the key in the query. The status is left to the caller, since many tests
// expect a refusal.
TestHttp::Reply TestAuth::post(const QString &path, const QJsonObject &body,
                               const EmulatorProcess *emulator)
{
    return m_http.postJson(url(path, true, emulator), body);
}

// The tests use this to ask whether an ID token is still accepted: 200 if so, otherwise 400 with
// the reason in the error message.
TestHttp::Reply TestAuth::lookup(const QString &idToken, const EmulatorProcess *emulator)
{
    return post(LookupPath, {{QStringLiteral("idToken"), idToken}}, emulator);
}

// Sends the form version of the refresh request; the JSON version goes through post().
TestHttp::Reply TestAuth::refresh(const QString &refreshToken, const EmulatorProcess *emulator)
{
    // The token is percent-encoded because a '+', '&' or '=' in it would otherwise be read as part
    // of the form's syntax.
    return m_http.request("POST", url(TokenPath, true, emulator),
                          "grant_type=refresh_token&refresh_token=" +
                              QUrl::toPercentEncoding(refreshToken),
                          {{"Content-Type", "application/x-www-form-urlencoded"}});
}

// Prepares the state the other tests read. When a check fails here, Qt Test does not run the test
// functions, so they need not handle a missing token or secret.
void TestAuth::initTestCase()
{
    QVERIFY(m_emulator.start());
    const TestHttp::Reply r =
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), TakenEmail, TakenPassword);
    QCOMPARE(r.status, 200);
    m_validToken = object(r).value(QStringLiteral("idToken")).toString();
    // Kept as decoded JSON so that a row can replace one claim and sign the result again.
    m_claims = tokenPart(m_validToken, 1);
    // The file is looked up after start(), when the emulator has its data folder and secret in
    // place.
    QFile secret(QDir(m_emulator.dataDir()).filePath(QStringLiteral("token-secret")));
    QVERIFY(secret.open(QIODevice::ReadOnly));
    m_secret = secret.readAll();
    // The secret is used as raw bytes, exactly as read. A stray line break in the file would make
    // it 33 bytes long and spoil the signatures made with it.
    QCOMPARE(m_secret.size(), 32);
}

// Each row is one request that must be refused, with the status and the exact message. The values
// are streamed in the order of the columns, and errors() fetches them by the same names and types.
void TestAuth::errors_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    // A QByteArray and not a plain literal, because Qt Test stores a streamed string literal as a
    // QString, which would not fit this column. The bodies are wrapped for the same reason, while
    // the messages can stay literals.
    const QByteArray post = "POST";
    QTest::newRow("sign-up without e-mail")
        << SignUpPath << post << QByteArray(R"({"password":"secret1"})") << 400 << "MISSING_EMAIL";
    QTest::newRow("sign-up with empty e-mail")
        << SignUpPath << post << QByteArray(R"({"email":"","password":"secret1"})") << 400
        << "MISSING_EMAIL";
    // An empty body counts as an object without fields: the answer names the missing e-mail and
    // not broken JSON, unlike the truncated body further down.
    QTest::newRow("sign-up with empty body")
        << SignUpPath << post << QByteArray() << 400 << "MISSING_EMAIL";
    QTest::newRow("e-mail without @")
        << SignUpPath << post << QByteArray(R"({"email":"nobody","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    QTest::newRow("e-mail with two @")
        << SignUpPath << post << QByteArray(R"({"email":"a@b@c","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    QTest::newRow("e-mail without local part")
        << SignUpPath << post << QByteArray(R"({"email":"@example.com","password":"secret1"})")
        << 400 << "INVALID_EMAIL";
    // A blank before the address, or a NUL or line break in it, would make another account
    // that reads the same.
    QTest::newRow("e-mail after a blank")
        << SignUpPath << post
        << QByteArray(R"({"email":" admin@example.com","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    QTest::newRow("e-mail before a NUL")
        << SignUpPath << post
        << QByteArray(R"({"email":"admin@example.com\u0000","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    QTest::newRow("e-mail with a line break")
        << SignUpPath << post
        << QByteArray(R"({"email":"admin@example.com\nX","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    QTest::newRow("e-mail with a blank inside")
        << SignUpPath << post
        << QByteArray(R"({"email":"ad min@example.com","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    // Sign-in checks the form of the address too, so the answer is INVALID_EMAIL and not
    // EMAIL_NOT_FOUND.
    QTest::newRow("sign-in after a blank")
        << QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword") << post
        << QByteArray(R"({"email":" admin@example.com","password":"secret1"})") << 400
        << "INVALID_EMAIL";
    QTest::newRow("sign-up without password")
        << SignUpPath << post << QByteArray(R"({"email":"new@example.com"})") << 400
        << "MISSING_PASSWORD";
    // One character below the limit of six. The "secret1" of the other rows has seven, so those
    // rows do not run into this error.
    QTest::newRow("five-character password")
        << SignUpPath << post << QByteArray(R"({"email":"new@example.com","password":"12345"})")
        << 400 << "WEAK_PASSWORD : Password should be at least 6 characters";
    QTest::newRow("taken e-mail in other case")
        << SignUpPath << post << QByteArray(R"({"email":"TAKEN@Example.com","password":"secret1"})")
        << 400 << "EMAIL_EXISTS";
    QTest::newRow("legacy sign-up of taken e-mail")
        << LegacyPath + QStringLiteral("signupNewUser") << post
        << QByteArray(R"({"email":"taken@example.com","password":"secret1"})") << 400
        << "EMAIL_EXISTS";
    // A number is refused for its type and not turned into the string "5", which would have led to
    // INVALID_EMAIL.
    QTest::newRow("e-mail that is not a string")
        << SignUpPath << post << QByteArray(R"({"email":5,"password":"secret1"})") << 400
        << "INVALID_ARGUMENT : Invalid value at 'email' (TYPE_STRING).";
    QTest::newRow("sign-in to unknown e-mail")
        << SignInPath << post
        << QByteArray(R"({"email":"nobody@example.com","password":"secret1"})") << 400
        << "EMAIL_NOT_FOUND";
    QTest::newRow("sign-in with wrong password")
        << SignInPath << post << QByteArray(R"({"email":"taken@example.com","password":"secret1"})")
        << 400 << "INVALID_PASSWORD";
    // The stored password has a blank at either end. If the emulator trimmed passwords, at sign-up
    // or here, this sign-in would succeed.
    QTest::newRow("sign-in with the password trimmed")
        << SignInPath << post
        << QByteArray(R"({"email":"taken@example.com","password":"pass word"})") << 400
        << "INVALID_PASSWORD";
    QTest::newRow("sign-in without password")
        << SignInPath << post << QByteArray(R"({"email":"taken@example.com"})") << 400
        << "MISSING_PASSWORD";
    QTest::newRow("legacy sign-in to unknown e-mail")
        << LegacyPath + QStringLiteral("verifyPassword") << post
        << QByteArray(R"({"email":"nobody@example.com","password":"secret1"})") << 400
        << "EMAIL_NOT_FOUND";
    QTest::newRow("lookup without token")
        << LookupPath << post << QByteArray("{}") << 400 << "MISSING_ID_TOKEN";
    // Also covers the snake_case field name: were id_token not recognised, the answer would be
    // MISSING_ID_TOKEN.
    QTest::newRow("lookup with garbage token")
        << LookupPath << post << QByteArray(R"({"id_token":"a.b.c"})") << 400 << "INVALID_ID_TOKEN";
    // The token here is unknown as well, so this row and the next show that the grant type is
    // judged before the token.
    QTest::newRow("refresh without grant type")
        << TokenPath << post << QByteArray("refresh_token=x") << 400 << "MISSING_GRANT_TYPE";
    QTest::newRow("refresh with password grant")
        << TokenPath << post << QByteArray("grant_type=password&refresh_token=x") << 400
        << "INVALID_GRANT_TYPE";
    QTest::newRow("refresh without token")
        << TokenPath << post << QByteArray("grant_type=refresh_token") << 400
        << "MISSING_REFRESH_TOKEN";
    QTest::newRow("refresh with unknown token")
        << TokenPath << post << QByteArray("grant_type=refresh_token&refresh_token=nope") << 400
        << "INVALID_REFRESH_TOKEN";
    // The camelCase JSON form must get as far as the token check; a name that was not understood
    // would give one of the MISSING_ messages.
    QTest::newRow("refresh, JSON body, unknown token")
        << TokenPath << post << QByteArray(R"({"grantType":"refresh_token","refreshToken":"x"})")
        << 400 << "INVALID_REFRESH_TOKEN";
    QTest::newRow("truncated JSON") << SignUpPath << post << QByteArray(R"({"email":)") << 400
                                    << "INVALID_ARGUMENT : Invalid JSON payload received.";
    // Valid JSON, but not an object, so it gets the same message as JSON that cannot be parsed.
    QTest::newRow("JSON array") << SignInPath << post << QByteArray("[]") << 400
                                << "INVALID_ARGUMENT : Invalid JSON payload received.";
    // The message repeats the requested path, so the two have to be kept the same here.
    QTest::newRow("unknown endpoint")
        << QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:sendOobCode") << post
        << QByteArray("{}") << 404
        << "NOT_FOUND : There is no such endpoint: "
           "/identitytoolkit.googleapis.com/v1/accounts:sendOobCode";
    // The path itself exists, which makes the method the one reason for the refusal, with 405
    // instead of 404.
    QTest::newRow("GET") << SignInPath << QByteArray("GET") << QByteArray() << 405
                         << "METHOD_NOT_ALLOWED : This endpoint only answers POST requests.";
}

// Sends one row's request and checks the error body, which states the status again in "code" and
// the message again in the first entry of "errors".
void TestAuth::errors()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, message);

    // The token endpoint's rows send forms, as the JS SDK does, unless the body is JSON.
    const QByteArray contentType = path == TokenPath && !body.startsWith('{')
                                       ? "application/x-www-form-urlencoded"
                                       : "application/json";
    const TestHttp::Reply r =
        m_http.request(method, url(path), body, {{"Content-Type", contentType}});
    QCOMPARE(r.status, status);
    const QJsonObject error = object(r).value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("code")).toInt(), status);
    QCOMPARE(error.value(QStringLiteral("message")).toString(), message);
    // An empty or missing list gives an empty object here, so the comparisons below fail in the
    // normal way.
    const QJsonObject first = error.value(QStringLiteral("errors")).toArray().at(0).toObject();
    QCOMPARE(first.value(QStringLiteral("message")).toString(), message);
    QCOMPARE(first.value(QStringLiteral("domain")).toString(), QStringLiteral("global"));
}

// A missing key gives 403 and a wrong one 400, each with a "status" text. The wrong key is tried
// in the query and in the header, on two different endpoints.
void TestAuth::apiKeyErrorsHaveTheFrontEndShape()
{
    // These are the taken account's real credentials, so the key alone decides the outcome: the
    // same body succeeds at the end of this test.
    const QByteArray body = R"({"email":"taken@example.com","password":" pass word "})";

    const TestHttp::Reply missing = m_http.request("POST", url(SignInPath, false), body);
    QCOMPARE(missing.status, 403);
    QJsonObject error = object(missing).value(QStringLiteral("error")).toObject();
    QCOMPARE(error.value(QStringLiteral("message")).toString(),
             QStringLiteral("The request is missing a valid API key."));
    QCOMPARE(error.value(QStringLiteral("status")).toString(), QStringLiteral("PERMISSION_DENIED"));

    // Both requests are sent while the list is being built, before the first pass of the loop. The
    // first element of a pair names the case for the failure message.
    for (const auto &[where, reply] :
         {qMakePair(QStringLiteral("query"),
                    m_http.request("POST", url(TokenPath, false) + QStringLiteral("?key=wrong"),
                                   "grant_type=refresh_token&refresh_token=x",
                                   {{"Content-Type", "application/x-www-form-urlencoded"}})),
          qMakePair(QStringLiteral("header"), m_http.request("POST", url(SignInPath, false), body,
                                                             {{"x-goog-api-key", "wrong"}}))}) {
        QVERIFY2(reply.status == 400, qPrintable(where));
        error = object(reply).value(QStringLiteral("error")).toObject();
        QCOMPARE(error.value(QStringLiteral("message")).toString(),
                 QStringLiteral("API key not valid. Please pass a valid API key."));
        QCOMPARE(error.value(QStringLiteral("status")).toString(),
                 QStringLiteral("INVALID_ARGUMENT"));
        // Indexing a JSON value that lacks the entry gives an undefined value, so a missing list
        // or field ends in a failed comparison.
        QCOMPARE(error.value(QStringLiteral("errors"))[0][QStringLiteral("reason")].toString(),
                 QStringLiteral("badRequest"));
        const QJsonObject detail = error.value(QStringLiteral("details"))[0].toObject();
        QCOMPARE(detail.value(QStringLiteral("@type")).toString(),
                 QStringLiteral("type.googleapis.com/google.rpc.ErrorInfo"));
        QCOMPARE(detail.value(QStringLiteral("reason")).toString(),
                 QStringLiteral("API_KEY_INVALID"));
    }

    // The key may also come in the header alone.
    const TestHttp::Reply viaHeader = m_http.request(
        "POST", url(SignInPath, false), body, {{"x-goog-api-key", m_emulator.apiKey().toLatin1()}});
    QCOMPARE(viaHeader.status, 200);
}

// Runs the same round trip over the current and the legacy endpoints, with passwords that would
// suffer from trimming or from a wrong text encoding.
void TestAuth::signUpAndSignIn_data()
{
    QTest::addColumn<QString>("signUpPath");
    QTest::addColumn<QString>("signInPath");
    QTest::addColumn<QString>("typedEmail"); // used for sign-up; sign-in uses it upper-cased
    QTest::addColumn<QString>("password");

    // One random address serves both rows; the prefixes "Mixed." and "legacy." keep the accounts
    // apart. The capital M is there so that lower-casing at sign-up has something to change.
    const QString email = uniqueEmail();
    QTest::newRow("v1, blanks around password")
        << SignUpPath << SignInPath << QStringLiteral("Mixed.") + email
        << QStringLiteral(" abc123 ");
    // The password holds accented letters, which take two bytes each in UTF-8. The escapes keep
    // them independent of the encoding this source is read in.
    QTest::newRow("legacy endpoints")
        << LegacyPath + QStringLiteral("signupNewUser")
        << LegacyPath + QStringLiteral("verifyPassword") << QStringLiteral("legacy.") + email
        << QStringLiteral("\u00e9t\u00e9 \u00e0 Z\u00fcrich");
}

void TestAuth::signUpAndSignIn()
{
    QFETCH(QString, signUpPath);
    QFETCH(QString, signInPath);
    QFETCH(QString, typedEmail);
    QFETCH(QString, password);

    const TestHttp::Reply up = post(signUpPath, {{QStringLiteral("email"), typedEmail},
                                                 {QStringLiteral("password"), password},
                                                 {QStringLiteral("returnSecureToken"), true}});
    QCOMPARE(up.status, 200);
    const QJsonObject created = object(up);
    QCOMPARE(created.value(QStringLiteral("kind")).toString(),
             QStringLiteral("identitytoolkit#SignupNewUserResponse"));
    // The emulator reports the lower-cased address, not the text that was typed.
    QCOMPARE(created.value(QStringLiteral("email")).toString(), typedEmail.toLower());
    QCOMPARE(created.value(QStringLiteral("localId")).toString().size(), 28);

    const TestHttp::Reply in = post(signInPath, {{QStringLiteral("email"), typedEmail.toUpper()},
                                                 {QStringLiteral("password"), password},
                                                 {QStringLiteral("returnSecureToken"), true}});
    QCOMPARE(in.status, 200);
    const QJsonObject signedIn = object(in);
    QCOMPARE(signedIn.value(QStringLiteral("kind")).toString(),
             QStringLiteral("identitytoolkit#VerifyPasswordResponse"));
    QCOMPARE(signedIn.value(QStringLiteral("registered")).toBool(), true);
    // Two missing values would also compare equal, but the length check on the created localId has
    // ruled that out.
    QCOMPARE(signedIn.value(QStringLiteral("localId")), created.value(QStringLiteral("localId")));
    QCOMPARE(signedIn.value(QStringLiteral("email")).toString(), typedEmail.toLower());
    QVERIFY(!signedIn.value(QStringLiteral("refreshToken")).toString().isEmpty());
    QCOMPARE(lookup(signedIn.value(QStringLiteral("idToken")).toString()).status, 200);
}

// Checks the claims of a fresh token against the sign-up reply and the clock, then compares them
// with what lookup says about the account.
void TestAuth::idTokenClaimsAndLookup()
{
    const QString email = uniqueEmail();
    // Taken before the request, to bound the issue time from below; the clock is read again after
    // the reply for the upper bound.
    const qint64 before = QDateTime::currentSecsSinceEpoch();
    const TestHttp::Reply r =
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), email, QStringLiteral("secret1"));
    QCOMPARE(r.status, 200);
    const QString uid = object(r).value(QStringLiteral("localId")).toString();
    const QString token = object(r).value(QStringLiteral("idToken")).toString();
    // The lifetime is sent as a string of seconds and has to agree with the distance between iat
    // and exp checked below.
    QCOMPARE(object(r).value(QStringLiteral("expiresIn")).toString(), QStringLiteral("3600"));

    QCOMPARE(tokenPart(token, 0).value(QStringLiteral("alg")).toString(), QStringLiteral("HS256"));
    const QJsonObject claims = tokenPart(token, 1);
    QCOMPARE(claims.value(QStringLiteral("iss")).toString(),
             QStringLiteral("https://securetoken.google.com/") + EmulatorProcess::ProjectId);
    QCOMPARE(claims.value(QStringLiteral("aud")).toString(),
             QLatin1String(EmulatorProcess::ProjectId));
    QCOMPARE(claims.value(QStringLiteral("sub")).toString(), uid);
    QCOMPARE(claims.value(QStringLiteral("user_id")).toString(), uid);
    QCOMPARE(claims.value(QStringLiteral("email")).toString(), email);
    // Compared as a JSON value because toBool() would also give false for a claim that is not
    // there.
    QCOMPARE(claims.value(QStringLiteral("email_verified")), QJsonValue(false));
    const qint64 iat = claims.value(QStringLiteral("iat")).toInteger();
    QVERIFY(iat >= before && iat <= QDateTime::currentSecsSinceEpoch());
    QCOMPARE(claims.value(QStringLiteral("exp")).toInteger(), iat + 3600);
    // Signing up counts as signing in, so both times agree in the first token; they part once the
    // token is refreshed.
    QCOMPARE(claims.value(QStringLiteral("auth_time")).toInteger(), iat);
    const QJsonObject firebase = claims.value(QStringLiteral("firebase")).toObject();
    QCOMPARE(firebase.value(QStringLiteral("sign_in_provider")).toString(),
             QStringLiteral("password"));
    QCOMPARE(firebase.value(QStringLiteral("identities"))[QStringLiteral("email")].toArray(),
             QJsonArray{email});

    // snake_case field names are accepted as well.
    const TestHttp::Reply info = post(LookupPath, {{QStringLiteral("id_token"), token}});
    QCOMPARE(info.status, 200);
    QCOMPARE(object(info).value(QStringLiteral("kind")).toString(),
             QStringLiteral("identitytoolkit#GetAccountInfoResponse"));
    const QJsonObject user = object(info).value(QStringLiteral("users"))[0].toObject();
    QCOMPARE(user.value(QStringLiteral("localId")).toString(), uid);
    QCOMPARE(user.value(QStringLiteral("email")).toString(), email);
    QCOMPARE(user.value(QStringLiteral("emailVerified")), QJsonValue(false));
    // int64 fields travel as strings.
    QVERIFY(user.value(QStringLiteral("validSince")).isString());
    // The account and its token may be written on either side of a second's boundary, for example
    // at 99.99 and 100.01, so a difference of one is allowed.
    QVERIFY(qAbs(user.value(QStringLiteral("validSince")).toString().toLongLong() - iat) <= 1);
    const qint64 createdAt = user.value(QStringLiteral("createdAt")).toString().toLongLong();
    // createdAt is in milliseconds while iat has lost its fraction. An account made at 100.700 s
    // with iat 100 gives 100700, which is above 100 * 1000 but within 101 * 1000.
    QVERIFY(createdAt >= before * 1000 && createdAt <= (iat + 1) * 1000);
}

// Refreshes twice, first with a form and then with JSON. Both times auth_time must stay that of
// the password sign-in, while the first refresh must also show a later iat.
void TestAuth::refreshKeepsTheOriginalSignInTime()
{
    const TestHttp::Reply in =
        m_http.signIn(m_emulator.baseUrl(), m_emulator.apiKey(), TakenEmail, TakenPassword);
    QCOMPARE(in.status, 200);
    const QJsonObject first = tokenPart(object(in).value(QStringLiteral("idToken")).toString(), 1);
    QString refreshToken = object(in).value(QStringLiteral("refreshToken")).toString();
    // iat counts whole seconds, and 1.1 s crosses at least one boundary: a token from 10.0 s has
    // 10 and its successor at 11.1 s has 11. A shorter wait could leave both equal.
    QThread::msleep(1100); // so that the refreshed token has a later iat

    const TestHttp::Reply form = refresh(refreshToken);
    QCOMPARE(form.status, 200);
    const QJsonObject reply = object(form);
    QCOMPARE(reply.value(QStringLiteral("token_type")).toString(), QStringLiteral("Bearer"));
    QCOMPARE(reply.value(QStringLiteral("expires_in")).toString(), QStringLiteral("3600"));
    QCOMPARE(reply.value(QStringLiteral("project_id")).toString(), QStringLiteral("12345"));
    QCOMPARE(reply.value(QStringLiteral("user_id")).toString(),
             first.value(QStringLiteral("user_id")).toString());
    const QString idToken = reply.value(QStringLiteral("id_token")).toString();
    // The reply carries the same token under two names, so a client may read either one.
    QCOMPARE(reply.value(QStringLiteral("access_token")).toString(), idToken);
    const QJsonObject refreshed = tokenPart(idToken, 1);
    QVERIFY(refreshed.value(QStringLiteral("iat")).toInteger() >
            first.value(QStringLiteral("iat")).toInteger());
    QCOMPARE(refreshed.value(QStringLiteral("auth_time")),
             first.value(QStringLiteral("auth_time")));
    QCOMPARE(refreshed.value(QStringLiteral("exp")).toInteger(),
             refreshed.value(QStringLiteral("iat")).toInteger() + 3600);
    QCOMPARE(lookup(idToken).status, 200);

    // The token handed back keeps working, also in the JSON form the C++ SDK sends.
    refreshToken = reply.value(QStringLiteral("refresh_token")).toString();
    const TestHttp::Reply json =
        post(TokenPath, {{QStringLiteral("grantType"), QStringLiteral("refresh_token")},
                         {QStringLiteral("refreshToken"), refreshToken}});
    QCOMPARE(json.status, 200);
    // This is the second refresh in a row, so it shows that auth_time is handed on and not reset
    // to the time of the previous refresh.
    QCOMPARE(tokenPart(object(json).value(QStringLiteral("id_token")).toString(), 1)
                 .value(QStringLiteral("auth_time")),
             first.value(QStringLiteral("auth_time")));
}

// Builds tokens that depart from a valid one in a single respect. It reads m_claims, m_secret and
// m_validToken, which initTestCase() has set by the time Qt Test calls it.
void TestAuth::alteredOrForeignTokensAreRefused_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");

    const QJsonObject header{{QStringLiteral("alg"), QStringLiteral("HS256")},
                             {QStringLiteral("typ"), QStringLiteral("JWT")}};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Works on a copy, so a change made for one row does not leak into the next. An existing claim
    // is replaced and an unknown one is added.
    auto withClaim = [this](const QString &name, const QJsonValue &value) {
        QJsonObject claims = m_claims;
        claims.insert(name, value);
        return claims;
    };
    const QString invalid = QStringLiteral("INVALID_ID_TOKEN");

    // Shows that this fixture makes tokens the emulator accepts, so the refusals below are
    // down to the one thing each row changes.
    QTest::newRow("re-signed unchanged")
        << makeToken(header, m_claims, m_secret) << 200 << QString();

    // The two dots delimit the parts. In "hhh.ccccc.ss" they are at 3 and 9: their middle, 6,
    // falls inside the claims, left(10) is "hhh.ccccc." and mid(3, 7) is ".ccccc.".
    const qsizetype firstDot = m_validToken.indexOf(QLatin1Char('.'));
    const qsizetype lastDot = m_validToken.lastIndexOf(QLatin1Char('.'));
    QTest::newRow("header character") << alterCharacter(m_validToken, 3) << 400 << invalid;
    QTest::newRow("claims character")
        << alterCharacter(m_validToken, (firstDot + lastDot) / 2) << 400 << invalid;
    // A 32-byte signature takes 43 characters, which is 258 bits for 256, so the last character
    // has two unused bits. The altered bit is one of them, and a lenient decoder would get the
    // same 32 bytes.
    QTest::newRow("last signature character")
        << alterCharacter(m_validToken, m_validToken.size() - 1) << 400 << invalid;
    // Keeps the second dot, so the token still has three parts and the last one is empty.
    QTest::newRow("signature removed") << m_validToken.left(lastDot + 1) << 400 << invalid;
    // Puts a new header before the original claims and both dots. The empty third part is what a
    // token of this algorithm looks like.
    QTest::newRow("unsigned, alg none")
        << QString::fromLatin1(QByteArray(R"({"alg":"none","typ":"JWT"})").toBase64(Base64Url)) +
               m_validToken.mid(firstDot, lastDot - firstDot + 1)
        << 400 << invalid;

    // Only canonical base64url is taken: the signature in the standard alphabet, or padded,
    // is another text for the same bytes and is refused. A signature with a - or _ is made
    // (through a claim of no meaning) so that the standard alphabet really differs.
    QString urlSigned;
    // urlSigned starts out empty, so at least one token is made. Each new n changes the claims and
    // with them the whole signature; roughly three in four signatures contain one of the two
    // characters, so the loop ends after a few passes.
    for (int n = 0; !urlSigned.contains(QLatin1Char('-')) && !urlSigned.contains(QLatin1Char('_'));
         ++n)
        urlSigned = makeToken(header, withClaim(QStringLiteral("n"), n), m_secret);
    const qsizetype signatureAt = urlSigned.lastIndexOf(QLatin1Char('.')) + 1;
    // Only the text after the last dot is converted. Header and claims are covered by the MAC, and
    // changing them would have the token refused for a different reason.
    QString standard = urlSigned;
    standard.replace(signatureAt, standard.size() - signatureAt,
                     standard.mid(signatureAt)
                         .replace(QLatin1Char('-'), QLatin1Char('+'))
                         .replace(QLatin1Char('_'), QLatin1Char('/')));
    // The counterpart to the two rows below: the added claim does no harm, so their refusal comes
    // from the spelling of the signature.
    QTest::newRow("re-signed with a - or _ in the signature") << urlSigned << 200 << QString();
    QTest::newRow("signature in the standard alphabet") << standard << 400 << invalid;
    // One '=' is the correct padding here, as it brings the 43 characters up to 44, a multiple of
    // four. It is refused all the same.
    QTest::newRow("signature padded") << urlSigned + QStringLiteral("=") << 400 << invalid;

    QByteArray otherSecret(32, Qt::Uninitialized);
    // The count is in 32-bit numbers, not bytes: 8 * 4 fills the 32 bytes, which were left
    // uninitialized above. The length equals that of the real secret, so the two differ in content
    // alone.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(otherSecret.data()), 8);
    QTest::newRow("other secret") << makeToken(header, m_claims, otherSecret) << 400 << invalid;
    // Signed with the right secret, so it is the audience that has it refused. The issuer is
    // changed in a row of its own to show that each of the two is checked.
    QTest::newRow("other project")
        << makeToken(header, withClaim(QStringLiteral("aud"), QStringLiteral("other-project")),
                     m_secret)
        << 400 << invalid;
    QTest::newRow("other issuer")
        << makeToken(header,
                     withClaim(QStringLiteral("iss"),
                               QStringLiteral("https://securetoken.google.com/other-project")),
                     m_secret)
        << 400 << invalid;
    // One second past its end is enough for a refusal; no grace period is expected. The time was
    // read while building the rows, so the token is at least this old when it is sent.
    QTest::newRow("expired") << makeToken(header, withClaim(QStringLiteral("exp"), now - 1),
                                          m_secret)
                             << 400 << invalid;
    QTest::newRow("no subject") << makeToken(header, withClaim(QStringLiteral("sub"), QString()),
                                             m_secret)
                                << 400 << invalid;
    // A well-formed token for an account that does not exist gets a message of its own, unlike the
    // empty subject above. The claims still carry the real user_id, so the answer also shows that
    // sub selects the account.
    QTest::newRow("unknown account")
        << makeToken(header, withClaim(QStringLiteral("sub"), QStringLiteral("nobody")), m_secret)
        << 400 << QStringLiteral("USER_NOT_FOUND");
}

void TestAuth::alteredOrForeignTokensAreRefused()
{
    QFETCH(QString, token);
    QFETCH(int, status);
    QFETCH(QString, message);

    const TestHttp::Reply r = lookup(token);
    QCOMPARE(r.status, status);
    QCOMPARE(errorMessage(r), message);
}

// Deletes an account and then tries each way back in: ID token, second deletion, refresh token and
// password.
void TestAuth::deletedAccountLosesItsTokens()
{
    const QString email = uniqueEmail();
    const TestHttp::Reply up =
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), email, QStringLiteral("secret1"));
    QCOMPARE(up.status, 200);
    const QString uid = object(up).value(QStringLiteral("localId")).toString();
    const QString idToken = object(up).value(QStringLiteral("idToken")).toString();
    const QString refreshToken = object(up).value(QStringLiteral("refreshToken")).toString();

    const TestHttp::Reply deleted = post(DeletePath, {{QStringLiteral("id_token"), idToken}});
    QCOMPARE(deleted.status, 200);
    QCOMPARE(object(deleted).value(QStringLiteral("kind")).toString(),
             QStringLiteral("identitytoolkit#DeleteAccountResponse"));

    // The token has neither been altered nor run out, so the message has to come from the account
    // being gone.
    QCOMPARE(errorMessage(lookup(idToken)), QStringLiteral("USER_NOT_FOUND"));
    QCOMPARE(errorMessage(post(DeletePath, {{QStringLiteral("idToken"), idToken}})),
             QStringLiteral("USER_NOT_FOUND"));
    QCOMPARE(errorMessage(refresh(refreshToken)), QStringLiteral("INVALID_REFRESH_TOKEN"));
    QCOMPARE(errorMessage(m_http.signIn(m_emulator.baseUrl(), m_emulator.apiKey(), email,
                                        QStringLiteral("secret1"))),
             QStringLiteral("EMAIL_NOT_FOUND"));

    // The address is free again, for a new account.
    const TestHttp::Reply again =
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), email, QStringLiteral("secret2"));
    QCOMPARE(again.status, 200);
    // A new localId keeps the old tokens, which name the old one, from opening the new account.
    QVERIFY(object(again).value(QStringLiteral("localId")).toString() != uid);
}

// Five sign-ups for one address are under way at the same time; one may win and the others must
// get EMAIL_EXISTS. The network manager is used directly because m_http returns finished replies,
// which would send the requests one after another.
void TestAuth::concurrentSignUpsOfOneAddress()
{
    // Hashing happens off the server's thread, so these overlap on the server.
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(url(SignUpPath)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
    const QString email = uniqueEmail();
    QList<QNetworkReply *> replies;
    for (int i = 0; i < 5; ++i) {
        // Requests 1 and 3 send the address in capitals, so the race also covers spellings that
        // differ in case. Each has a password of its own, from secret0 to secret4, to tell the
        // winner by.
        const QJsonObject body{{QStringLiteral("email"), i % 2 ? email.toUpper() : email},
                               {QStringLiteral("password"), QStringLiteral("secret%1").arg(i)}};
        replies.append(manager.post(request, QJsonDocument(body).toJson()));
    }
    // The macro keeps the event loop running while it waits; the replies could not finish without
    // it.
    QTRY_VERIFY_WITH_TIMEOUT(std::all_of(replies.cbegin(), replies.cend(),
                                         [](QNetworkReply *r) { return r->isFinished(); }),
                             30000);
    // A reply that is neither a success nor EMAIL_EXISTS raises neither counter, so the totals of
    // 1 and 4 also rule out other failures.
    int created = 0;
    int refused = 0;
    QString password;
    for (int i = 0; i < replies.size(); ++i) {
        QNetworkReply *reply = replies.at(i);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
        if (status == 200) {
            ++created;
            password = QStringLiteral("secret%1").arg(i);
        } else if (body.value(QStringLiteral("error"))[QStringLiteral("message")] ==
                   QStringLiteral("EMAIL_EXISTS")) {
            ++refused;
        }
        reply->deleteLater();
    }
    QCOMPARE(created, 1);
    QCOMPARE(refused, 4);
    // Signing in with the winner's password shows that no refused request replaced the stored
    // hash.
    QCOMPARE(m_http.signIn(m_emulator.baseUrl(), m_emulator.apiKey(), email, password).status, 200);
}

// Stops the shared emulator to look at its files: first at the database through SQL, then at the
// raw bytes of the files in the data folder.
void TestAuth::secretsAreNotStoredInClear()
{
    const QString email = uniqueEmail();
    // An unusual text, so that a match in the files cannot be put down to chance.
    const QString password = QStringLiteral("distinctive-Passw0rd");
    const TestHttp::Reply up =
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), email, password);
    QCOMPARE(up.status, 200);
    const QByteArray refreshToken =
        object(up).value(QStringLiteral("refreshToken")).toString().toLatin1();
    QVERIFY(refreshToken.size() >= 43);
    // The running emulator holds its database exclusively.
    m_emulator.terminate();
    // Restarts the emulator however this function is left, including the early return of a failed
    // check, because later tests need it running.
    const auto restart = qScopeGuard([this] { QVERIFY(m_emulator.start()); });

    {
        // The connection and the query live in this block so that both are destroyed before
        // removeDatabase(), which requires that nothing uses the connection any more.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("peek"));
        db.setDatabaseName(QDir(m_emulator.dataDir()).filePath(QStringLiteral("tollgate.sqlite")));
        // Opened read-only, so looking cannot change the database or create an empty one where the
        // file is missing.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT email, password_hash FROM accounts")));
        int accounts = 0;
        bool found = false;
        while (q.next()) {
            ++accounts;
            found = found || q.value(0).toString() == email;
            // The stored text begins with the name of the hash function. The address is given as
            // the message, to show which account failed.
            QVERIFY2(q.value(1).toString().startsWith(QLatin1String("$argon2id$")),
                     qPrintable(q.value(0).toString()));
        }
        // At least the taken account and the one made above must be there; an empty table would
        // have passed the loop without a single check.
        QVERIFY(found && accounts >= 2);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM refresh_tokens")));
        // Makes sure refresh tokens are recorded in some form, so that not finding one in the
        // files below means something.
        QVERIFY(q.next() && q.value(0).toInt() >= 1);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("peek"));

    // Nothing in the data folder, database journal included, holds the password or the
    // refresh token as such.
    for (QDirIterator it(m_emulator.dataDir(), QDir::Files); it.hasNext();) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY2(!content.contains(password.toUtf8()), qPrintable(file.fileName()));
        QVERIFY2(!content.contains(refreshToken), qPrintable(file.fileName()));
    }

#ifdef Q_OS_UNIX
    // The keyword struct is needed because stat is also the name of the function called below.
    struct stat info {};
    const QByteArray secretFile =
        QFile::encodeName(QDir(m_emulator.dataDir()).filePath(QStringLiteral("token-secret")));
    QCOMPARE(::stat(secretFile.constData(), &info), 0);
    // The mask drops the file type bits and keeps the permissions: 0100600 becomes 0600, which
    // lets the owner read and write and gives others nothing.
    QCOMPARE(info.st_mode & 0777, mode_t(0600));
#endif
}

// Uses an instance with tokens of two seconds, so that the end of a token can be waited for. With
// the usual lifetime that would take an hour.
void TestAuth::expiredTokensAreRefused()
{
    EmulatorProcess emulator;
    QVERIFY(emulator.start({QStringLiteral("--token-lifetime"), QStringLiteral("2")}));
    const TestHttp::Reply up = m_http.signUp(emulator.baseUrl(), emulator.apiKey(), uniqueEmail(),
                                             QStringLiteral("secret1"));
    QCOMPARE(up.status, 200);
    QCOMPARE(object(up).value(QStringLiteral("expiresIn")).toString(), QStringLiteral("2"));
    const QString idToken = object(up).value(QStringLiteral("idToken")).toString();
    const QJsonObject claims = tokenPart(idToken, 1);
    QCOMPARE(claims.value(QStringLiteral("exp")).toInteger(),
             claims.value(QStringLiteral("iat")).toInteger() + 2);

    // Has to follow the sign-up closely. iat drops the fraction, so a token issued at 10.9 s has
    // iat 10 and exp 12 and lasts 1.1 s.
    QCOMPARE(lookup(idToken, &emulator).status, 200);
    // Stops as soon as the clock reaches exp, so the lookup below expects the token to be refused
    // from that very second on.
    while (QDateTime::currentSecsSinceEpoch() < claims.value(QStringLiteral("exp")).toInteger())
        QThread::msleep(100);
    const TestHttp::Reply late = lookup(idToken, &emulator);
    QCOMPARE(late.status, 400);
    QCOMPARE(errorMessage(late), QStringLiteral("INVALID_ID_TOKEN"));

    // The refresh token outlives the ID token.
    const TestHttp::Reply renewed =
        refresh(object(up).value(QStringLiteral("refreshToken")).toString(), &emulator);
    QCOMPARE(renewed.status, 200);
    // Looked up at once, as the renewed token has the same short lifetime.
    QCOMPARE(lookup(object(renewed).value(QStringLiteral("id_token")).toString(), &emulator).status,
             200);
}

// Follows the administrator account through a first start, a restart and password changes from the
// command line. It needs a data folder of its own because those changes end existing sessions.
void TestAuth::administratorAndCommandLinePassword()
{
    EmulatorProcess emulator;
    QVERIFY(emulator.start());
    const QString admin = QLatin1String(EmulatorProcess::AdminEmail);
    const QString firstPassword = emulator.adminPassword();
    QVERIFY2(firstPassword.size() >= 16, "no administrator password was printed");
    const TestHttp::Reply in =
        m_http.signIn(emulator.baseUrl(), emulator.apiKey(), admin, firstPassword);
    QCOMPARE(in.status, 200);
    const QString idToken = object(in).value(QStringLiteral("idToken")).toString();
    const QString refreshToken = object(in).value(QStringLiteral("refreshToken")).toString();

    // A restart keeps the account, its password and the tokens, and prints no new password.
    emulator.terminate();
    QVERIFY(emulator.start());
    // The count covers the output of both starts, so the single match is the line from the first
    // one.
    QCOMPARE(emulator.output().count("with password:"), 1);
    QCOMPARE(lookup(idToken, &emulator).status, 200);
    QCOMPARE(m_http.signIn(emulator.baseUrl(), emulator.apiKey(), admin, firstPassword).status,
             200);
    // Stopped first because a running emulator holds the database exclusively, and the commands
    // below work on the same data folder.
    emulator.terminate();

    QByteArray output;
    // Five characters, one too few: the command line applies the same minimum of six as sign-up,
    // and reports failure through a non-zero result.
    QVERIFY(emulator.runOnce({QStringLiteral("--set-password"), admin}, "12345\n", &output) != 0);
    QVERIFY2(output.contains("the password must be at least 6 characters long"),
             output.constData());

    QThread::msleep(1100); // the revocation has a resolution of one second
    const QString newPassword = QStringLiteral(" new secret ");
    // The capitals must find the existing account. The line break ends the password and is not
    // part of it, while the blanks around it are kept, as the sign-in below shows.
    QCOMPARE(emulator.runOnce({QStringLiteral("--set-password"), admin.toUpper()},
                              newPassword.toUtf8() + "\n", &output),
             0);
    const QString newcomer = uniqueEmail();
    // This address has no account yet; setting a password creates one, which the sign-in further
    // down confirms.
    QCOMPARE(
        emulator.runOnce({QStringLiteral("--set-password"), newcomer}, "first-password\n", &output),
        0);

    QVERIFY(emulator.start());
    QCOMPARE(
        errorMessage(m_http.signIn(emulator.baseUrl(), emulator.apiKey(), admin, firstPassword)),
        QStringLiteral("INVALID_PASSWORD"));
    QCOMPARE(m_http.signIn(emulator.baseUrl(), emulator.apiKey(), admin, newPassword).status, 200);
    QCOMPARE(m_http
                 .signIn(emulator.baseUrl(), emulator.apiKey(), newcomer,
                         QStringLiteral("first-password"))
                 .status,
             200);
    // Sessions from before the change are over.
    QCOMPARE(errorMessage(lookup(idToken, &emulator)), QStringLiteral("TOKEN_EXPIRED"));
    // The refresh token is cut off as well; otherwise it could be traded for a new ID token after
    // the password change.
    QCOMPARE(errorMessage(refresh(refreshToken, &emulator)),
             QStringLiteral("INVALID_REFRESH_TOKEN"));
}

void TestAuth::refreshTokensBelongToTheirProject()
{
    // The same data folder served under another project id and API key does not take the
    // first project's refresh tokens; served again as itself, it does.
    EmulatorProcess emulator;
    QVERIFY(emulator.start());
    const TestHttp::Reply up =
        m_http.signUp(emulator.baseUrl(), emulator.apiKey(), QStringLiteral("mover@example.com"),
                      QStringLiteral("secret-12"));
    const QString refreshToken = up.json()[QStringLiteral("refreshToken")].toString();
    QVERIFY(!refreshToken.isEmpty());
    // Confirms that the token works at home before anything is changed. The same token is used
    // again at the end, so a refresh is expected not to use it up.
    QCOMPARE(refresh(refreshToken, &emulator).status, 200);
    // Stopped before its configuration is edited, so that the next start picks up the new
    // contents.
    emulator.terminate();

    QFile file(emulator.configFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray original = file.readAll();
    file.close();
    // The original bytes are kept aside, to be written back unchanged for the last part of the
    // test.
    QByteArray other = original;
    // Replaces the project id and the key wherever they occur in the file, leaving the other
    // settings, and with them the data folder, as they are.
    other.replace(EmulatorProcess::ProjectId, "other-project")
        .replace(EmulatorProcess::ApiKey, "other-key");
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(other), other.size());
    file.close();
    QVERIFY(emulator.start());
    // Written out by hand because refresh() would send the instance's usual API key, which the
    // edited configuration no longer contains.
    const TestHttp::Reply elsewhere = m_http.request(
        "POST", emulator.baseUrl() + TokenPath + QStringLiteral("?key=other-key"),
        "grant_type=refresh_token&refresh_token=" + QUrl::toPercentEncoding(refreshToken),
        {{"Content-Type", "application/x-www-form-urlencoded"}});
    QCOMPARE(elsewhere.status, 400);
    // This message and not the one about an invalid API key: the new key was accepted and it is
    // the token that was refused.
    QCOMPARE(errorMessage(elsewhere), QStringLiteral("INVALID_REFRESH_TOKEN"));
    emulator.terminate();

    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(original), original.size());
    file.close();
    QVERIFY(emulator.start());
    // Succeeds with the token from the start, so the refused attempt under the other project has
    // not revoked it.
    QCOMPARE(refresh(refreshToken, &emulator).status, 200);
}

// Runs the tests with a QCoreApplication, which provides the event loop for the network without
// needing a display. The moc file is included below because the Q_OBJECT class is defined in this
// source file and not in a header.
QTEST_GUILESS_MAIN(TestAuth)
#include "tst_auth.moc"
