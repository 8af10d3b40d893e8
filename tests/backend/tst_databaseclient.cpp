/*
 * Runs DatabaseClient and DatabaseRef through key checks, writes, refusals, retries and lost
 * connections. Most tests share the emulator that initTestCase() starts, with an administrator and
 * an ordinary user signed in. They prepare and read back data by plain HTTP with a separately
 * fetched administrator token, so a write is not confirmed by the client that made it. Tests that
 * need a server to misbehave or to record requests use a ScriptedClient of their own. Qt Test runs
 * the slots in the order they are declared, which the shared emulator depends on.
 */
#include "authclient.h"
#include "awaitresult.h"
#include "databaseclient.h"
#include "emulatorprocess.h"
#include "scriptedbackend.h"
#include "serverclock.h"
#include "scriptedclient.h"
#include "testconfig.h"
#include "testhttp.h"
#include "tollgatecharge.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>

#include <memory>

// Lets the enum be stored in a QVariant, as a test data column needs; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(DatabaseError)

namespace {

const QString UserEmail = QStringLiteral("driver@example.com");
const QString UserPassword = QStringLiteral("secret1");

using Write = std::function<void(const DatabaseRef &, QObject *, DatabaseDone)>;

// Starts the write and waits for its callback. The outcome holds the result and how often the
// callback ran, so tests can require exactly one call. The lambda borrows ref and write, so it
// must not be kept beyond this function.
Awaited<DatabaseResult> run(const DatabaseRef &ref, const Write &write)
{
    return awaitResult<DatabaseResult>(std::function<void(QObject *, DatabaseDone)>(
        [&](QObject *context, DatabaseDone done) { write(ref, context, std::move(done)); }));
}

// The value is captured by copy because the returned function outlives the argument, which is
// often a temporary as in setTo(1).
Write setTo(const QJsonValue &value)
{
    return [value](const DatabaseRef &ref, QObject *context, DatabaseDone done) {
        ref.set(value, context, std::move(done));
    };
}

Write updateWith(const QJsonObject &fields)
{
    return [fields](const DatabaseRef &ref, QObject *context, DatabaseDone done) {
        ref.update(fields, context, std::move(done));
    };
}

Write removal()
{
    return [](const DatabaseRef &ref, QObject *context, DatabaseDone done) {
        ref.remove(context, std::move(done));
    };
}

// Text that is not a JSON object gives an empty object without an error, so a typing mistake in a
// literal shows up only in later comparisons.
QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

using Scripted = ScriptedClient;

// A record with six fields, like the charges the app stores.
const QJsonObject Charge = json(R"({"id":"1700000000000001","city":"Leeds","location":"M62",)"
                                R"("vehicle":"car","price":"3.50","note":"kept"})");

} // namespace

class TestDatabaseClient final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void keysAreCheckedBeforeSending_data();
    void keysAreCheckedBeforeSending();
    void pathLimitsAndOrphans();

    void permissions_data();
    void permissions();
    void writes_data();
    void writes();
    void awkwardKeysReachTheirLocation();
    void setTogetherWritesAllOrNothing();
    void serverRefusalKeepsItsMessage();
    void writeWithoutCallback();
    void callbackDiesWithItsContext();
    void notSignedIn();
    void reservedCharactersAgainstAPlusAsSpaceServer_data();
    void reservedCharactersAgainstAPlusAsSpaceServer();
    void refusalOfAnOlderTokenIsRetriedOnce_data();
    void refusalOfAnOlderTokenIsRetriedOnce();
    void connectionCutAfterSending();
    void idsFollowTheServersClock_data();
    void idsFollowTheServersClock();
    void networkFailure(); // stops the emulator: keep last

private:
    // The value at path as the service holds it, read with the administrator's token.
    QJsonValue read(const QStringList &path);
    void seed(const QStringList &path, const QJsonValue &value);

    // Members are destroyed in reverse order: the databases go before the AuthClient objects whose
    // pointers they were given, and the emulator goes last. Keep that order when adding members.
    EmulatorProcess m_emulator;
    TestHttp m_http;
    std::unique_ptr<AuthClient> m_admin;
    std::unique_ptr<AuthClient> m_user;
    std::unique_ptr<DatabaseClient> m_adminDb;
    std::unique_ptr<DatabaseClient> m_userDb;
    // Fetched once through m_http and used by read() and seed(), which therefore do not depend on
    // the token that m_admin holds.
    QString m_adminToken;
};

void TestDatabaseClient::initTestCase()
{
    // The rules are chosen before the start. permissions() relies on them to let the ordinary user
    // write below VehicleInfo but not below TollGatePrice.
    QVERIFY(m_emulator.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(m_emulator.start());
    // The user's account must exist before the sign-in below. The administrator's needs no sign-up
    // here.
    QCOMPARE(
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), UserEmail, UserPassword).status,
        200);
    m_admin = std::make_unique<AuthClient>(TestConfig::of(m_emulator));
    m_user = std::make_unique<AuthClient>(TestConfig::of(m_emulator));
    const auto signIn = [](AuthClient *client, const QString &email, const QString &password) {
        return awaitResult<AuthResult>(std::function<void(QObject *, AuthClient::Done)>(
                                           [&](QObject *context, AuthClient::Done done) {
                                               client->signIn(email, password, context,
                                                              std::move(done));
                                           }))
            .result->ok();
    };
    QVERIFY(signIn(m_admin.get(), EmulatorProcess::AdminEmail, m_emulator.adminPassword()));
    QVERIFY(signIn(m_user.get(), UserEmail, UserPassword));
    m_adminDb = std::make_unique<DatabaseClient>(m_admin.get());
    m_userDb = std::make_unique<DatabaseClient>(m_user.get());
    m_adminToken = m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                                  EmulatorProcess::AdminEmail, m_emulator.adminPassword());
    QVERIFY(!m_adminToken.isEmpty());
}

// A failed request gives Undefined, while an empty location gives JSON null. The two compare
// unequal, so a failed read cannot pass for a removed value.
QJsonValue TestDatabaseClient::read(const QStringList &path)
{
    const QUrl url = m_admin->endpoints().databaseUrl(path, m_adminToken);
    const TestHttp::Reply reply = m_http.get(url.toString());
    return reply.status == 200 ? reply.json() : QJsonValue(QJsonValue::Undefined);
}

// PUT replaces the whole location, so earlier rows leave nothing behind. Only objects can be
// seeded, since toObject() turns other values into an empty object. A failed status marks the test
// as failed but returns only from here, not from the caller.
void TestDatabaseClient::seed(const QStringList &path, const QJsonValue &value)
{
    const QUrl url = m_admin->endpoints().databaseUrl(path, m_adminToken);
    QCOMPARE(m_http.request("PUT", url.toString(), QJsonDocument(value.toObject()).toJson()).status,
             200);
}

void TestDatabaseClient::keysAreCheckedBeforeSending_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("valid");       // as TollGatePrice/<key>
    QTest::addColumn<bool>("validInData"); // as a member name in written data

    // A key path may take 768 bytes, counting one separator per key: 2 + 13 + 753.
    const int longest = 768 - 2 - int(qstrlen("TollGatePrice"));
    QTest::newRow("plate with a blank") << "AB 12 CD" << true << true;
    QTest::newRow("push-style key") << "-Nabc_XYZ09" << true << true;
    QTest::newRow("non-ASCII") << "\u00e9\u4e2d" << true << true;
    QTest::newRow("percent and question mark") << "50%?" << true << true;
    QTest::newRow("longest path") << QString(longest, 'k') << true << true;
    // The one row where the two columns differ: 754 characters are too many after
    // "/TollGatePrice/", but a name inside the data is not counted together with the path.
    QTest::newRow("path one byte too long") << QString(longest + 1, 'k') << false << true;
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("slash") << "a/b" << false << false;
    QTest::newRow("dot") << "a.b" << false << false;
    QTest::newRow("hash") << "a#b" << false << false;
    QTest::newRow("dollar") << "$a" << false << false;
    QTest::newRow("open bracket") << "a[" << false << false;
    QTest::newRow("close bracket") << "]a" << false << false;
    // Built from a QChar because a literal starting with NUL would become an empty string and
    // repeat the "empty" row.
    QTest::newRow("NUL") << QString(QChar(0)) << false << false;
    QTest::newRow("newline") << "a\nb" << false << false;
    // 31 and 127 are the edges of the ASCII control characters: 32, the blank, is allowed in the
    // first row.
    QTest::newRow("unit separator 31") << QString(QChar(31)) << false << false;
    QTest::newRow("DEL 127") << QString(QChar(127)) << false << false;
}

// The client below can reach no server and has nobody signed in, so an error other than
// InvalidKey would mean the key was let through.
void TestDatabaseClient::keysAreCheckedBeforeSending()
{
    QFETCH(QString, key);
    QFETCH(bool, valid);
    QFETCH(bool, validInData);

    // Listening lets the system pick a free port, and closing leaves nobody there to answer.
    QTcpServer unused;
    QVERIFY(unused.listen(QHostAddress::LocalHost));
    DeploymentConfig config = TestConfig::of(m_emulator);
    config.emulatorHost = QStringLiteral("127.0.0.1:%1").arg(unused.serverPort());
    unused.close();
    AuthClient auth(config);
    DatabaseClient database(&auth);

    const DatabaseRef ref = database.ref("TollGatePrice").child(key);
    QCOMPARE(ref.isValid(), valid);
    // The error text is empty exactly when the reference is valid.
    QCOMPARE(ref.error().isEmpty(), valid);
    // The path keeps a refused key as it was given.
    QCOMPARE(ref.path(), (QStringList{"TollGatePrice", key}));
    if (!valid)
        QVERIFY(!ref.child("price").isValid());

    const DatabaseError expected = valid ? DatabaseError::NotSignedIn : DatabaseError::InvalidKey;
    // Nobody is signed in for the bad keys either, so getting InvalidKey shows that keys are
    // checked before the sign-in. The callback must still come once although nothing is sent.
    for (const Write &write : {setTo(1), updateWith({{"price", "1"}}), removal()}) {
        const auto outcome = run(ref, write);
        QCOMPARE(outcome.calls, 1);
        QCOMPARE(outcome.result->error, expected);
        QVERIFY(!outcome.result->message.isEmpty());
    }
    // Names inside the data follow the rules for one key.
    const DatabaseError inData =
        validInData ? DatabaseError::NotSignedIn : DatabaseError::InvalidKey;
    const DatabaseRef fine = database.ref("VehicleInfo");
    // The key is tried as a member of a set value, as a field of an update and one level further
    // down in an update. A check of the outer names alone would miss the last. The slash row also
    // shows that an update's field name is a single key and not a path.
    QCOMPARE(run(fine, setTo(QJsonObject{{key, 1}})).result->error, inData);
    QCOMPARE(run(fine, updateWith({{key, QJsonObject{{"a", 1}}}})).result->error, inData);
    QCOMPARE(run(fine, updateWith({{"a", QJsonObject{{key, 1}}}})).result->error, inData);
}

void TestDatabaseClient::pathLimitsAndOrphans()
{
    DatabaseRef ref = m_adminDb->root();
    QVERIFY(ref.isValid());
    QCOMPARE(ref.pathText(), "/");
    // 32 keys are the most a path may have; the root counts as none, so the 33rd step is the first
    // refused.
    for (int depth = 1; depth <= 32; ++depth)
        ref = ref.child(QString::number(depth));
    QVERIFY(ref.isValid());
    QCOMPARE(ref.key(), "32");
    QVERIFY(!ref.child("33").isValid());
    // An invalid step keeps the reference invalid however it goes on.
    QVERIFY(!m_adminDb->ref("a.b").child("fine").isValid());
    QVERIFY(!DatabaseRef().isValid());

    // A reference whose database is gone still completes its writes.
    DatabaseRef orphan;
    {
        DatabaseClient gone(m_user.get());
        orphan = gone.ref("VehicleInfo");
    }
    // The path itself is fine, so InvalidKey here stands for the lost database. Without the
    // callback, a caller waiting for its result would never hear back.
    const auto outcome = run(orphan, setTo(1));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, DatabaseError::InvalidKey);
}

void TestDatabaseClient::permissions_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<DatabaseError>("expected");

    for (const QString op : {"set", "update", "remove"}) {
        // Kept in a variable because addRow() formats its name like printf and needs a char
        // pointer that stays valid during the calls.
        const QByteArray o = op.toLatin1();
        QTest::addRow("user %s TollGatePrice", o.data())
            << false << "TollGatePrice" << op << DatabaseError::PermissionDenied;
        QTest::addRow("user %s VehicleInfo", o.data())
            << false << "VehicleInfo" << op << DatabaseError::None;
        QTest::addRow("administrator %s TollGatePrice", o.data())
            << true << "TollGatePrice" << op << DatabaseError::None;
        QTest::addRow("administrator %s VehicleInfo", o.data())
            << true << "VehicleInfo" << op << DatabaseError::None;
    }
}

void TestDatabaseClient::permissions()
{
    QFETCH(bool, administrator);
    QFETCH(QString, top);
    QFETCH(QString, operation);
    QFETCH(DatabaseError, expected);

    const QStringList path{top, "perm"};
    // Gives each row the same start: a removal has something to remove, and a refused write has
    // something to leave untouched.
    seed(path, Charge);
    DatabaseClient *database = administrator ? m_adminDb.get() : m_userDb.get();
    const DatabaseRef ref = database->ref(top).child("perm");
    const QJsonObject change{{"price", "9.99"}};
    const Write write = operation == "set"      ? setTo(change)
                        : operation == "update" ? updateWith(change)
                                                : removal();
    const auto outcome = run(ref, write);
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, expected);
    // The result names the location after a refusal as well as after a success.
    QCOMPARE(outcome.result->path, "/" + top + "/perm");

    if (expected != DatabaseError::None) {
        QCOMPARE(outcome.result->message,
                 "The database refused this change: not allowed or not accepted.");
        QCOMPARE(read(path), QJsonValue(Charge)); // untouched
    } else {
        QVERIFY(outcome.result->message.isEmpty());
        // Set and update leave something at the location, and only a removal makes it read as
        // null.
        QCOMPARE(read(path).isNull(), operation == "remove");
    }
}

void TestDatabaseClient::writes_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QJsonValue>("data");
    QTest::addColumn<QJsonValue>("after");

    const QJsonObject five{{"id", "1700000000000001"},
                           {"city", "York"},
                           {"location", "A64"},
                           {"vehicle", "truck"},
                           {"price", "7"}};
    // The expected result of the update is the charge with five fields overwritten: city goes from
    // Leeds to York, while note stays "kept".
    QJsonObject updated = Charge;
    for (auto it = five.begin(); it != five.end(); ++it)
        updated.insert(it.key(), it.value());

    QTest::newRow("update with five fields keeps the sixth")
        << "update" << QJsonValue(five) << QJsonValue(updated);
    QTest::newRow("set with five fields drops the sixth")
        << "set" << QJsonValue(five) << QJsonValue(five);
    QJsonObject withoutNote = Charge;
    withoutNote.remove("note");
    QTest::newRow("update with null removes that field")
        << "update" << QJsonValue(QJsonObject{{"note", QJsonValue::Null}})
        << QJsonValue(withoutNote);
    QTest::newRow("set a text value") << "set" << QJsonValue("plain") << QJsonValue("plain");
    // A default QJsonValue is null, and the database stores no nulls: setting one empties the
    // location, which then reads as null.
    QTest::newRow("set null removes") << "set" << QJsonValue() << QJsonValue();
    QTest::newRow("remove") << "remove" << QJsonValue() << QJsonValue();
}

void TestDatabaseClient::writes()
{
    QFETCH(QString, operation);
    QFETCH(QJsonValue, data);
    QFETCH(QJsonValue, after);

    const QStringList path{"TollGatePrice", "1700000000000001"};
    // Starts from all six fields again, since the difference between set and update shows in
    // whether "note" survives.
    seed(path, Charge);
    const DatabaseRef ref = m_adminDb->ref(path[0]).child(path[1]);
    const Write write = operation == "set"      ? setTo(data)
                        : operation == "update" ? updateWith(data.toObject())
                                                : removal();
    const auto outcome = run(ref, write);
    QCOMPARE(outcome.calls, 1);
    QVERIFY2(outcome.result->ok(), qPrintable(outcome.result->message));
    QCOMPARE(read(path), after);
}

void TestDatabaseClient::awkwardKeysReachTheirLocation()
{
    // Characters that would change the URL if left unescaped: %41 would decode to A, the question
    // mark would begin the query, and &auth=x would add a parameter to it.
    const QString key = QStringLiteral("a%41 b?c+d&auth=x \u00e9");
    const auto outcome = run(m_userDb->ref("VehicleInfo").child(key), setTo("here"));
    QVERIFY2(outcome.result->ok(), qPrintable(outcome.result->message));
    // Reads the parent and finds the key in the JSON. Reading the location directly would escape
    // the key with the same code as the write, and one mistake made both ways would go unseen.
    const QJsonObject all = read({"VehicleInfo"}).toObject();
    QCOMPARE(all.value(key), QJsonValue("here"));
}

void TestDatabaseClient::setTogetherWritesAllOrNothing()
{
    // Locations at different depths, one with a key that needs escaping, in one write.
    const DatabaseRef root = m_userDb->root();
    const DatabaseRef plate = m_userDb->ref("VehicleInfo").child("AB 1+2");
    const DatabaseRef other = m_userDb->ref("VehicleInfo").child("CD").child("model");
    // Runs the write from the root, so locations anywhere in the database count as below the
    // reference.
    const auto together = [&](const QList<QPair<DatabaseRef, QJsonValue>> &values) {
        return run(root, [values](const DatabaseRef &ref, QObject *context, DatabaseDone done) {
            ref.setTogether(values, context, std::move(done));
        });
    };
    // The company is there to show that writing CD/model changes that one field: Rio becomes
    // Seltos and Kia stays.
    seed({"VehicleInfo", "CD"}, json(R"({"company":"Kia","model":"Rio"})"));
    const auto written = together({{plate, json(R"({"noplate":"AB 1+2"})")}, {other, "Seltos"}});
    QVERIFY2(written.result->ok(), qPrintable(written.result->message));
    QCOMPARE(read({"VehicleInfo", "AB 1+2"}), QJsonValue(json(R"({"noplate":"AB 1+2"})")));
    QCOMPARE(read({"VehicleInfo", "CD"}),
             QJsonValue(json(R"({"company":"Kia","model":"Seltos"})")));

    // Refused before anything is sent: a location not below the reference, one below another,
    // a key the database does not take in a value.
    const auto outside = run(m_userDb->ref("VehicleInfo").child("CD"),
                             [&](const DatabaseRef &ref, QObject *context, DatabaseDone done) {
                                 ref.setTogether({{plate, 1}}, context, std::move(done));
                             });
    QCOMPARE(outside.result->error, DatabaseError::InvalidKey);
    QCOMPARE(together({{plate, 1}, {plate.child("noplate"), 2}}).result->error,
             DatabaseError::InvalidKey);
    QCOMPARE(together({{plate, QJsonObject{{"a.b", 1}}}, {other, "x"}}).result->error,
             DatabaseError::InvalidKey);
    // Nothing has changed after the refusals. In the last one, "x" for the model was acceptable by
    // itself and was still not written, because the other value had a bad key.
    QCOMPARE(read({"VehicleInfo", "AB 1+2"}), QJsonValue(json(R"({"noplate":"AB 1+2"})")));
    QCOMPARE(read({"VehicleInfo", "CD"}),
             QJsonValue(json(R"({"company":"Kia","model":"Seltos"})")));
}

void TestDatabaseClient::serverRefusalKeepsItsMessage()
{
    // Deeper than the database allows: only the server checks the depth of data.
    QJsonValue deep = 1;
    // Wraps the number in 40 nested objects. The names are valid and the path is short, so the
    // client's own checks let it through.
    for (int i = 0; i < 40; ++i)
        deep = QJsonObject{{"n", deep}};
    const auto outcome = run(m_adminDb->ref("TollGatePrice").child("deep"), setTo(deep));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, DatabaseError::BadRequest);
    // The fixed beginning has 33 characters, so a length above 40 requires at least 8 more
    // characters of the server's own explanation.
    QVERIFY2(outcome.result->message.startsWith("The database refused the change: ") &&
                 outcome.result->message.size() > 40,
             qPrintable(outcome.result->message));
}

void TestDatabaseClient::writeWithoutCallback()
{
    const QStringList path{"VehicleInfo", "unattended"};
    m_userDb->ref(path[0]).child(path[1]).set(QJsonObject{{"noplate", "unattended"}});
    // Nothing reports the end of this write, so the location is read again and again until the
    // value appears or the time runs out.
    QTRY_COMPARE(read(path), QJsonValue(QJsonObject{{"noplate", "unattended"}}));
}

void TestDatabaseClient::callbackDiesWithItsContext()
{
    const QStringList path{"VehicleInfo", "orphan"};
    int calls = 0;
    auto context = std::make_unique<QObject>();
    m_userDb->ref(path[0]).child(path[1]).set("written", context.get(),
                                              [&](const DatabaseResult &) { ++calls; });
    // Destroyed before the event loop has run again, so the reply cannot have been handled yet.
    // The write must still be carried out, without calling into the dead context.
    context.reset();
    QTRY_COMPARE(read(path), QJsonValue("written"));
    // The value can be visible on the server before the client has handled the reply, so a wrong
    // late call gets time to happen.
    QTest::qWait(100);
    QCOMPARE(calls, 0);
}

void TestDatabaseClient::notSignedIn()
{
    // A client for the running emulator that never signs in, so the error comes from the missing
    // sign-in and not from an unreachable server.
    AuthClient auth(TestConfig::of(m_emulator));
    DatabaseClient database(&auth);
    const auto outcome = run(database.ref("VehicleInfo").child("x"), setTo(1));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, DatabaseError::NotSignedIn);
    QCOMPARE(read({"VehicleInfo", "x"}), QJsonValue());
}

void TestDatabaseClient::reservedCharactersAgainstAPlusAsSpaceServer_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("plus") << "AB+12";
    QTest::newRow("ampersand and equals") << "a&b=c";
    QTest::newRow("percent") << "50%";
    // The percent sign itself must be escaped, giving %252B: sent unchanged, the key would be
    // decoded to a plus.
    QTest::newRow("percent escape look-alike") << "%2B";
    QTest::newRow("question mark") << "why?";
    QTest::newRow("semicolon and comma") << "x;y,z";
    QTest::newRow("quote, parentheses, star, bang") << "it's (1)*!";
    QTest::newRow("at, colon, tilde") << "@h:~";
    QTest::newRow("blank and plus") << "A B+C";
    QTest::newRow("non-ASCII") << "ü+é";
}

// The server reads '+' as a space: only an escaped '+' reaches the right key there.
void TestDatabaseClient::reservedCharactersAgainstAPlusAsSpaceServer()
{
    QFETCH(QString, key);
    Scripted s;
    QVERIFY(s.start());
    const DatabaseRef ref = s.database->ref("VehicleInfo").child(key);
    // All three operations are tried for each key, and the path the server recorded must hold the
    // key exactly as given.
    for (const Write &write : {setTo(1), updateWith({{"noplate", key}}), removal()}) {
        const auto outcome = run(ref, write);
        QVERIFY2(outcome.result->ok(), qPrintable(outcome.result->message));
        QCOMPARE(s.server.writes().last().path, "/VehicleInfo/" + key);
    }
    // One request for each operation, so none was repeated.
    QCOMPARE(s.server.writes().size(), 3);
}

void TestDatabaseClient::refusalOfAnOlderTokenIsRetriedOnce_data()
{
    QTest::addColumn<qint64>("tokenAgeMs");
    QTest::addColumn<DatabaseError>("expected");
    QTest::addColumn<int>("requests");
    // Ten minutes old: it may have been revoked, or have expired by the server's clock.
    QTest::newRow("older token") << qint64(10 * 60 * 1000) << DatabaseError::None << 2;
    // Issued moments ago: the refusal is the rules'.
    QTest::newRow("fresh token") << qint64(0) << DatabaseError::PermissionDenied << 1;
}

void TestDatabaseClient::refusalOfAnOlderTokenIsRetriedOnce()
{
    QFETCH(qint64, tokenAgeMs);
    QFETCH(DatabaseError, expected);
    QFETCH(int, requests);
    Scripted s;
    QVERIFY(s.start());
    // Makes the token seem this old by shifting the clock instead of waiting.
    s.clockOffset = tokenAgeMs;
    // Tokens handed out until now are refused. A retry can therefore succeed only with a newly
    // fetched one.
    s.server.refuseTokensSoFar();
    const auto outcome = run(s.database->ref("VehicleInfo").child("AB12"), setTo(1));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, expected);
    // With the ten-minute-old token the first request is refused and the second succeeds, giving
    // two recorded writes; with the fresh one the single refusal is final.
    QCOMPARE(s.server.writes().size(), requests);
    if (requests == 2) {
        // The repeat must carry the newest token the server issued, as the same one would be
        // refused again.
        QVERIFY(s.server.writes().at(0).token != s.server.writes().at(1).token);
        QCOMPARE(s.server.writes().at(1).token, s.server.lastToken());
    }
}

// The write reached the server, which may have applied it: the user must not be told that
// nothing was saved.
void TestDatabaseClient::connectionCutAfterSending()
{
    Scripted s;
    QVERIFY(s.start());
    s.server.setDropWrites(true);
    const auto outcome = run(s.database->ref("VehicleInfo").child("AB12"), setTo(1));
    QCOMPARE(outcome.calls, 1);
    // Distinct from the NetworkError in networkFailure(), whose message promises that nothing was
    // saved.
    QCOMPARE(outcome.result->error, DatabaseError::ConnectionLost);
    QVERIFY(outcome.result->message.contains("may or may not have been saved"));
    // Proves that the request arrived before the connection was cut, which is the case the message
    // is about.
    QVERIFY(!s.server.writes().isEmpty());
}

// A machine whose clock runs hours off makes its entries' ids by the server's clock, learnt from
// the Date of the server's replies; a difference within the header's precision is no difference.
void TestDatabaseClient::idsFollowTheServersClock_data()
{
    QTest::addColumn<qint64>("serverAheadMs");
    QTest::addColumn<qint64>("expectedOffsetMs");

    const qint64 hours = 3 * 3600 * 1000;
    QTest::newRow("server three hours ahead") << hours << hours;
    QTest::newRow("server three hours behind") << -hours << -hours;
    QTest::newRow("clocks agree") << qint64(0) << qint64(0);
    // The Date header counts whole seconds, so 900 ms cannot be told from rounding and the offset
    // must stay 0.
    QTest::newRow("within a second") << qint64(900) << qint64(0);
}

void TestDatabaseClient::idsFollowTheServersClock()
{
    QFETCH(qint64, serverAheadMs);
    QFETCH(qint64, expectedOffsetMs);

    // The learnt offset is static and outlives this test, so it is cleared before and after. The
    // guard also runs when a failed check returns early.
    ServerClock::reset();
    const auto reset = qScopeGuard([] { ServerClock::reset(); });
    Scripted s;
    // Set before the start, so the server's first reply already carries the shifted date.
    s.server.setDateOffset(serverAheadMs);
    QVERIFY(s.start());
    const auto outcome = run(s.database->ref("Other"), setTo(1));
    QVERIFY(outcome.result && outcome.result->ok());
    QVERIFY2(qAbs(ServerClock::offsetMs() - expectedOffsetMs) <= ServerClock::MarginMs,
             qPrintable(QString::number(ServerClock::offsetMs())));
    // Stricter than the margin above: for these rows the offset must be exactly 0, not merely
    // small.
    if (expectedOffsetMs == 0)
        QCOMPARE(ServerClock::offsetMs(), 0);

    // Milliseconds times 1000, because ids count microseconds.
    const qint64 serverNowUs = (QDateTime::currentMSecsSinceEpoch() + serverAheadMs) * 1000;
    const qint64 id = TollGateCharge::newId(ServerClock::nowMicroseconds()).toLongLong();
    // The margin plus one second, in microseconds. The extra second covers the 900 ms row, where
    // the offset stays 0 and the id trails the server by about 900,000.
    QVERIFY2(qAbs(id - serverNowUs) <= (ServerClock::MarginMs + 1000) * 1000,
             qPrintable(QStringLiteral("%1 against %2").arg(id).arg(serverNowUs)));
}

void TestDatabaseClient::networkFailure()
{
    // The user is still signed in, so the write passes the local checks and fails when it tries to
    // connect. No request gets out, which is why this message may say that nothing was saved.
    m_emulator.kill();
    const auto outcome = run(m_userDb->ref("VehicleInfo").child("x"), setTo(1));
    QCOMPARE(outcome.calls, 1);
    QCOMPARE(outcome.result->error, DatabaseError::NetworkError);
    QCOMPARE(outcome.result->message, "Cannot reach the server; nothing was saved.");
}

QTEST_GUILESS_MAIN(TestDatabaseClient)
#include "tst_databaseclient.moc"
