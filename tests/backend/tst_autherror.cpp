/*
 * Checks how a REST reply becomes an AuthError and how that error becomes text for a person.
 * fromReply() runs once per row of fromReply_data(), which Qt Test finds by its _data suffix; a
 * row holds the transport failure, HTTP status and body, plus the error expected. Bodies come from
 * two helpers that imitate the service's JSON, or are plain bytes where the reply is something
 * else. The message test needs no rows, since it walks the enum itself.
 */
#include "autherror.h"

#include <QSet>
#include <QTest>

// addColumn and QFETCH pass values through Qt's meta-type system, so both types are declared
// before their first use below.
Q_DECLARE_METATYPE(AuthError)
Q_DECLARE_METATYPE(RestReply::Failure)

class TestAuthError final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void fromReply_data();
    void fromReply();
    void everyErrorHasItsOwnMessage();
};

namespace {

// The message is pasted in without JSON escaping, so it must hold no quote or backslash. The code
// is the one inside the body; the HTTP status is a separate column, so a row with another status
// has to give both.
QByteArray body(const char *message, int code = 400)
{
    return QStringLiteral(R"({"error":{"code":%1,"message":"%2","errors":[{"message":"%2",)"
                          R"("domain":"global","reason":"invalid"}]}})")
        .arg(code)
        .arg(QLatin1String(message))
        .toUtf8();
}

// Google's front end refusing a restricted key: its own wording, and the reason in details.
QByteArray keyBlocked(const char *from, const char *reason)
{
    // Both texts go into one arg() call, which replaces in a single pass, so a percent sign and
    // digit inside the first text would not be taken for a placeholder.
    return QStringLiteral(
               R"({"error":{"code":403,"message":"Requests from %1 are blocked.",)"
               R"("errors":[{"message":"Requests from %1 are blocked.",)"
               R"("domain":"global","reason":"forbidden"}],"status":"PERMISSION_DENIED",)"
               R"("details":[{"@type":"type.googleapis.com/google.rpc.ErrorInfo",)"
               R"("reason":"%2","domain":"googleapis.com"}]}})")
        .arg(QLatin1String(from), QLatin1String(reason))
        .toUtf8();
}

} // namespace

void TestAuthError::fromReply_data()
{
    // The << values of a row follow this column order, and names and types must match the QFETCH
    // calls in fromReply().
    QTest::addColumn<RestReply::Failure>("failure");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<AuthError>("expected");

    using F = RestReply::Failure;
    using E = AuthError;
    QTest::newRow("success") << F::None << 200 << QByteArray("{}") << E::None;
    QTest::newRow("protected projects: one code for both")
        << F::None << 400 << body("INVALID_LOGIN_CREDENTIALS") << E::InvalidCredentials;
    QTest::newRow("unknown e-mail")
        << F::None << 400 << body("EMAIL_NOT_FOUND") << E::EmailNotFound;
    QTest::newRow("wrong password")
        << F::None << 400 << body("INVALID_PASSWORD") << E::WrongPassword;
    QTest::newRow("e-mail taken") << F::None << 400 << body("EMAIL_EXISTS") << E::EmailExists;
    // A detail may follow the code after " : ". The part before it decides, so this row and the
    // bare one below give the same error.
    QTest::newRow("weak password with detail")
        << F::None << 400 << body("WEAK_PASSWORD : Password should be at least 6 characters")
        << E::WeakPassword;
    QTest::newRow("weak password bare")
        << F::None << 400 << body("WEAK_PASSWORD") << E::WeakPassword;
    QTest::newRow("throttled with detail")
        << F::None << 400
        << body("TOO_MANY_ATTEMPTS_TRY_LATER : Access to this account has been temporarily "
                "disabled")
        << E::TooManyAttempts;
    QTest::newRow("invalid e-mail") << F::None << 400 << body("INVALID_EMAIL") << E::InvalidEmail;
    QTest::newRow("missing e-mail") << F::None << 400 << body("MISSING_EMAIL") << E::MissingEmail;
    QTest::newRow("missing password")
        << F::None << 400 << body("MISSING_PASSWORD") << E::MissingPassword;
    QTest::newRow("disabled") << F::None << 400 << body("USER_DISABLED") << E::UserDisabled;
    QTest::newRow("sign-up switched off")
        << F::None << 400 << body("ADMIN_ONLY_OPERATION") << E::AdminOnlyOperation;
    // The detail has a colon of its own, so cutting at the last colon would not yield the code.
    QTest::newRow("password policy")
        << F::None << 400
        << body("PASSWORD_DOES_NOT_MEET_REQUIREMENTS : Missing password requirements: [Password "
                "must contain at least 8 characters]")
        << E::PasswordRequirements;
    QTest::newRow("no Authentication in the project")
        << F::None << 400 << body("CONFIGURATION_NOT_FOUND") << E::ConfigurationNotFound;
    // The wording and the reason differ across these three rows, yet all must give the same error.
    QTest::newRow("key restricted to websites")
        << F::None << 403 << keyBlocked("referer <empty>", "API_KEY_HTTP_REFERRER_BLOCKED")
        << E::ApiKeyRestricted;
    QTest::newRow("key restricted to addresses")
        << F::None << 403 << keyBlocked("IP address 203.0.113.9", "API_KEY_IP_ADDRESS_BLOCKED")
        << E::ApiKeyRestricted;
    QTest::newRow("key restricted to other APIs")
        << F::None << 403
        << keyBlocked("this API identitytoolkit.googleapis.com", "API_KEY_SERVICE_BLOCKED")
        << E::ApiKeyRestricted;
    QTest::newRow("revoked") << F::None << 400 << body("TOKEN_EXPIRED") << E::TokenExpired;
    QTest::newRow("deleted") << F::None << 400 << body("USER_NOT_FOUND") << E::UserNotFound;
    QTest::newRow("bad refresh token")
        << F::None << 400 << body("INVALID_REFRESH_TOKEN") << E::InvalidRefreshToken;
    // The code starts with EMAIL_EXISTS, so a mere starts-with test would report the address as
    // taken.
    QTest::newRow("a longer code is not its prefix")
        << F::None << 400 << body("EMAIL_EXISTS_ELSEWHERE") << E::UnexpectedReply;
    // Key errors arrive as sentences instead of upper-case codes, and the spelling varies: "key"
    // here, "Key" in the next row.
    QTest::newRow("invalid API key")
        << F::None << 400 << body("API key not valid. Please pass a valid API key.")
        << E::InvalidApiKey;
    QTest::newRow("API key not found")
        << F::None << 400 << body("API Key not found. Please pass a valid API key.")
        << E::InvalidApiKey;
    QTest::newRow("missing API key")
        << F::None << 403 << body("The request is missing a valid API key.", 403)
        << E::InvalidApiKey;
    // The body is not JSON, so the status has to decide: 503 gives ServiceUnavailable, while the
    // unreadable body with status 400 below gives UnexpectedReply.
    QTest::newRow("server failure with an HTML page")
        << F::None << 503 << QByteArray("<html>Service Unavailable</html>")
        << E::ServiceUnavailable;
    QTest::newRow("unknown code") << F::None << 400 << body("SOMETHING_NEW") << E::UnexpectedReply;
    QTest::newRow("not JSON") << F::None << 400 << QByteArray("Bad Request") << E::UnexpectedReply;
    // Without an HTTP answer the status is 0 and the body empty, so the failure field alone tells
    // this row from the time-out.
    QTest::newRow("no reply") << F::Network << 0 << QByteArray() << E::NetworkError;
    QTest::newRow("timed out") << F::Timeout << 0 << QByteArray() << E::Timeout;
}

void TestAuthError::fromReply()
{
    QFETCH(RestReply::Failure, failure);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(AuthError, expected);

    RestReply reply;
    reply.failure = failure;
    reply.status = status;
    reply.body = body;
    QCOMPARE(authErrorFromReply(reply), expected);
}

// A missing case in the message table falls through to an empty or shared text, which a
// person could not act on.
void TestAuthError::everyErrorHasItsOwnMessage()
{
    QSet<QString> seen;
    // Relies on InvalidCredentials being the first and UnexpectedReply the last value of an enum
    // without gaps; an error added outside that range would not be checked here. None has to stay
    // outside it, because its message is empty.
    for (int i = int(AuthError::InvalidCredentials); i <= int(AuthError::UnexpectedReply); ++i) {
        // The detail is the same for every error, so two errors sharing one text would give equal
        // strings and be caught.
        const QString message = authErrorMessage(AuthError(i), "CODE");
        QVERIFY2(!message.isEmpty(), qPrintable(QString::number(i)));
        QVERIFY2(!seen.contains(message), qPrintable(message));
        seen.insert(message);
    }
    QVERIFY(authErrorMessage(AuthError::None).isEmpty());
    QCOMPARE(authErrorMessage(AuthError::InvalidCredentials), "The e-mail or password is wrong.");
    QCOMPARE(authErrorMessage(AuthError::EmailExists), "This e-mail address is already in use.");
    QCOMPARE(authErrorMessage(AuthError::NetworkError),
             "The server cannot be reached. Check the connection and try again.");
    // A code nobody mapped must still reach the reader, as it is the one clue to what the service
    // said.
    QVERIFY(
        authErrorMessage(AuthError::UnexpectedReply, "SOMETHING_NEW").contains("SOMETHING_NEW"));
    // The project's password rules are shown as the service states them.
    QCOMPARE(authErrorMessage(AuthError::PasswordRequirements,
                              "Missing password requirements: [Password must contain at least 8 "
                              "characters, Password must contain a numeric character]"),
             "The password does not meet the project's password rules: Password must contain at "
             "least 8 characters, Password must contain a numeric character.");
}

// Runs with a QCoreApplication, so no display is needed. The moc include must follow because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestAuthError)
#include "tst_autherror.moc"
