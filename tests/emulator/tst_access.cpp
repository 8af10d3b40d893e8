#include "emulatorprocess.h"
#include "testhttp.h"

#include <QDateTime>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

namespace {

const QByteArray Fixture = R"({"Other":{"k":1},"TollGatePrice":{"g1":{"price":5}},)"
                           R"("VehicleInfo":{"u1":{"v1":"ABC123"}}})";

QByteArray base64Url(const QByteArray &data)
{
    return data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray fromBase64Url(const QByteArray &data)
{
    return QByteArray::fromBase64(data, QByteArray::Base64UrlEncoding);
}

QJsonObject claims(const QString &token)
{
    return QJsonDocument::fromJson(fromBase64Url(token.toLatin1().split('.').value(1))).object();
}

bool isPermissionDenied(const TestHttp::Reply &reply)
{
    return reply.status == 401 &&
           reply.json().toObject() ==
               QJsonObject{{QStringLiteral("error"), QStringLiteral("Permission denied")}};
}

} // namespace

class TestAccess final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void access_data();
    void access();
    void expiredTokenIsRefused();
    void administratorEmailIgnoresCase();

private:
    QString url(const QString &path, const QString &who) const;
    QByteArray tree();

    EmulatorProcess m_emulator;
    TestHttp m_http;
    QHash<QString, QString> m_tokens; // who -> the auth= value
};

QString TestAccess::url(const QString &path, const QString &who) const
{
    if (who == QLatin1String("nobody"))
        return m_emulator.baseUrl() + path;
    return m_emulator.baseUrl() + path + QStringLiteral("?auth=") +
           QString::fromLatin1(QUrl::toPercentEncoding(m_tokens.value(who)));
}

QByteArray TestAccess::tree()
{
    return m_http.get(url(QStringLiteral("/.json"), QStringLiteral("admin"))).body;
}

void TestAccess::initTestCase()
{
    QVERIFY(m_emulator.start());
    const QString base = m_emulator.baseUrl();
    const QString key = m_emulator.apiKey();
    const QString adminPassword = m_emulator.adminPassword();
    auto signIn = [&](const QString &email, const QString &password) {
        const TestHttp::Reply r = m_http.signIn(base, key, email, password);
        return r.json().toObject().value(QStringLiteral("idToken")).toString();
    };
    auto signUp = [&](const QString &email) {
        const TestHttp::Reply r = m_http.signUp(base, key, email, QStringLiteral("secret-12"));
        return r.json().toObject().value(QStringLiteral("idToken")).toString();
    };

    m_tokens[QStringLiteral("admin")] =
        signIn(QLatin1String(EmulatorProcess::AdminEmail), adminPassword);
    m_tokens[QStringLiteral("admin in upper case")] =
        signIn(QStringLiteral("ADMIN@Example.COM"), adminPassword);
    m_tokens[QStringLiteral("user")] = signUp(QStringLiteral("driver@example.com"));
    m_tokens[QStringLiteral("lookalike")] = signUp(QStringLiteral("admin@example.com.evil.test"));
    m_tokens[QStringLiteral("deleted account")] = signUp(QStringLiteral("gone@example.com"));
    for (auto it = m_tokens.cbegin(); it != m_tokens.cend(); ++it)
        QVERIFY2(!it.value().isEmpty(), qPrintable(it.key()));
    const TestHttp::Reply deleted = m_http.postJson(
        base + QStringLiteral("/identitytoolkit.googleapis.com/v1/accounts:delete?key=") + key,
        QJsonObject{
            {QStringLiteral("idToken"), m_tokens.value(QStringLiteral("deleted account"))}});
    QCOMPARE(deleted.status, 200);

    // Tokens that were not issued by this emulator for these accounts.
    const QList<QByteArray> user = m_tokens.value(QStringLiteral("user")).toLatin1().split('.');
    const QList<QByteArray> admin = m_tokens.value(QStringLiteral("admin")).toLatin1().split('.');
    QCOMPARE(user.size(), 3);
    QCOMPARE(admin.size(), 3);
    QByteArray signature = fromBase64Url(user.at(2));
    signature[signature.size() / 2] = char(signature.at(signature.size() / 2) ^ 0x01);
    m_tokens[QStringLiteral("empty")] = QString();
    m_tokens[QStringLiteral("garbage")] = QStringLiteral("not-a-token");
    m_tokens[QStringLiteral("bad signature")] =
        QString::fromLatin1(user.at(0) + '.' + user.at(1) + '.' + base64Url(signature));
    m_tokens[QStringLiteral("admin claims, user signature")] =
        QString::fromLatin1(user.at(0) + '.' + admin.at(1) + '.' + user.at(2));
    m_tokens[QStringLiteral("unsigned")] =
        QString::fromLatin1(base64Url(R"({"alg":"none","typ":"JWT"})") + '.' + admin.at(1) + '.');

    EmulatorProcess other;
    TestHttp otherHttp;
    QVERIFY(other.start());
    m_tokens[QStringLiteral("other emulator")] =
        otherHttp.idToken(other.baseUrl(), other.apiKey(),
                          QLatin1String(EmulatorProcess::AdminEmail), other.adminPassword());
    QVERIFY(!m_tokens.value(QStringLiteral("other emulator")).isEmpty());
}

void TestAccess::init()
{
    QCOMPARE(m_http.request("PUT", url(QStringLiteral("/.json"), QStringLiteral("admin")), Fixture)
                 .status,
             200);
}

void TestAccess::access_data()
{
    QTest::addColumn<QString>("who");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("override"); // X-HTTP-Method-Override, if set

    // Without a valid token of an existing account nothing can be read or written.
    const char *const strangers[] = {"nobody",
                                     "empty",
                                     "garbage",
                                     "bad signature",
                                     "admin claims, user signature",
                                     "unsigned",
                                     "other emulator",
                                     "deleted account"};
    for (const char *who : strangers) {
        QTest::addRow("%s reads the root", who)
            << who << QByteArray("GET") << "/.json" << QByteArray() << 401 << QByteArray();
        QTest::addRow("%s reads VehicleInfo", who)
            << who << QByteArray("GET") << "/VehicleInfo/u1.json" << QByteArray() << 401
            << QByteArray();
        QTest::addRow("%s writes VehicleInfo", who)
            << who << QByteArray("PUT") << "/VehicleInfo/u1/v2.json" << QByteArray(R"("X")") << 401
            << QByteArray();
        QTest::addRow("%s writes TollGatePrice", who)
            << who << QByteArray("PUT") << "/TollGatePrice/g1/price.json" << QByteArray("0") << 401
            << QByteArray();
    }

    auto row = [](const char *name, const char *who, const QByteArray &method, const QString &path,
                  const QByteArray &body, int status, const QByteArray &override = {}) {
        QTest::newRow(name) << QString::fromLatin1(who) << method << path << body << status
                            << override;
    };
    // A signed-in account reads everything ...
    row("user reads the root", "user", "GET", "/.json", {}, 200);
    row("user reads TollGatePrice", "user", "GET", "/TollGatePrice.json", {}, 200);
    row("user reads another's vehicles", "user", "GET", "/VehicleInfo/u1.json", {}, 200);
    row("user reads elsewhere", "user", "GET", "/Other/k.json", {}, 200);
    // ... writes under VehicleInfo ...
    row("user puts a vehicle", "user", "PUT", "/VehicleInfo/u1/v2.json", R"("XYZ")", 200);
    row("user patches vehicles", "user", "PATCH", "/VehicleInfo/u1.json", R"({"v3":"Q"})", 200);
    row("user pushes a vehicle", "user", "POST", "/VehicleInfo/u1.json", R"("P")", 200);
    row("user deletes a vehicle", "user", "DELETE", "/VehicleInfo/u1/v1.json", {}, 200);
    row("user replaces VehicleInfo", "user", "PUT", "/VehicleInfo.json", R"({"u9":{"v":"a"}})",
        200);
    row("user patches VehicleInfo paths at the root", "user", "PATCH", "/.json",
        R"({"VehicleInfo/u1/v4":"x","VehicleInfo/u2/v1":"y"})", 200);
    row("user writes with doubled slashes", "user", "PUT", "//VehicleInfo//u1//v5.json", "1", 200);
    // ... and nowhere else.
    row("user puts a price", "user", "PUT", "/TollGatePrice/g1.json", R"({"price":0})", 401);
    row("user patches prices", "user", "PATCH", "/TollGatePrice.json", R"({"g2":{"price":1}})",
        401);
    row("user pushes a price", "user", "POST", "/TollGatePrice.json", R"({"price":1})", 401);
    row("user deletes a price", "user", "DELETE", "/TollGatePrice/g1.json", {}, 401);
    row("user deletes TollGatePrice", "user", "DELETE", "/TollGatePrice.json", {}, 401);
    row("user deletes by override", "user", "POST", "/TollGatePrice.json", {}, 401, "DELETE");
    row("user puts a vehicle by override", "user", "POST", "/VehicleInfo/u1/v1.json", "1", 200,
        "PUT");
    row("user writes elsewhere", "user", "PUT", "/Other/k.json", "2", 401);
    row("user writes a new top-level key", "user", "PUT", "/Zones/z1.json", "2", 401);
    row("user writes a key starting with VehicleInfo", "user", "PUT", "/VehicleInfoX/u1.json", "2",
        401);
    row("user writes differently cased VehicleInfo", "user", "PUT", "/vehicleinfo/u1.json", "2",
        401);
    row("user puts the root", "user", "PUT", "/.json",
        R"({"VehicleInfo":{"u1":{"v1":"ABC123","v2":"N"}}})", 401);
    row("user deletes the root", "user", "DELETE", "/.json", {}, 401);
    row("user patches prices and vehicles", "user", "PATCH", "/.json",
        R"({"VehicleInfo/u1/v2":"x","TollGatePrice/g1/price":0})", 401);
    row("user patches vehicles and elsewhere", "user", "PATCH", "/.json",
        R"({"VehicleInfo/u1/v2":"x","zzz/k":1})", 401);
    row("user climbs out in a patch", "user", "PATCH", "/VehicleInfo.json",
        R"({"../TollGatePrice/g1":0})", 400);
    // Administrators write everywhere; their e-mail is matched ignoring case.
    row("admin puts a price", "admin", "PUT", "/TollGatePrice/g1.json", R"({"price":7})", 200);
    row("admin patches prices and vehicles", "admin", "PATCH", "/.json",
        R"({"VehicleInfo/u1/v2":"x","TollGatePrice/g1/price":0})", 200);
    row("admin writes elsewhere", "admin", "PUT", "/Other/k.json", "2", 200);
    row("admin deletes the root", "admin", "DELETE", "/.json", {}, 200);
    row("admin signed in upper case puts a price", "admin in upper case", "PUT",
        "/TollGatePrice/g1/price.json", "8", 200);
    row("lookalike e-mail puts a price", "lookalike", "PUT", "/TollGatePrice/g1/price.json", "8",
        401);
    row("lookalike e-mail puts a vehicle", "lookalike", "PUT", "/VehicleInfo/x/v.json", "8", 200);
}

void TestAccess::access()
{
    QFETCH(QString, who);
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, override);

    TestHttp::Headers headers;
    if (!override.isEmpty())
        headers.append({"X-HTTP-Method-Override", override});
    const TestHttp::Reply r = m_http.request(method, url(path, who), body, headers);
    QCOMPARE(r.status, status);
    if (status == 401)
        QVERIFY2(isPermissionDenied(r), r.body.constData());
    if (method == "GET")
        return;
    // A refused write leaves everything as it was, an accepted one changes something.
    if (status == 200)
        QVERIFY(tree() != Fixture);
    else
        QCOMPARE(tree(), Fixture);
}

void TestAccess::expiredTokenIsRefused()
{
    EmulatorProcess emulator;
    TestHttp http;
    QVERIFY(emulator.start({QStringLiteral("--token-lifetime"), QStringLiteral("5")}));
    const QString base = emulator.baseUrl();
    const QString user = http.idToken(base, emulator.apiKey(), QStringLiteral("late@example.com"),
                                      QStringLiteral("secret-12"));
    const QString admin =
        http.idToken(base, emulator.apiKey(), QLatin1String(EmulatorProcess::AdminEmail),
                     emulator.adminPassword());
    QVERIFY(!user.isEmpty());
    QVERIFY(!admin.isEmpty());
    const qint64 userExpiry = claims(user).value(QStringLiteral("exp")).toInteger();
    const qint64 adminExpiry = claims(admin).value(QStringLiteral("exp")).toInteger();
    QVERIFY(userExpiry > 0 && adminExpiry > 0);

    struct Request {
        const QString *token;
        QByteArray method;
        QString path;
        QByteArray body;
    };
    const Request requests[] = {
        {&user, "GET", QStringLiteral("/.json"), {}},
        {&user, "GET", QStringLiteral("/VehicleInfo.json"), {}},
        {&user, "DELETE", QStringLiteral("/VehicleInfo/u.json"), {}},
        {&user, "POST", QStringLiteral("/VehicleInfo/u.json"), "1"},
        {&admin, "PUT", QStringLiteral("/TollGatePrice/g/price.json"), "2"},
        {&admin, "PATCH", QStringLiteral("/.json"), R"({"Other/k":3})"},
    };
    auto send = [&](const Request &r) {
        return http.request(r.method, base + r.path + QStringLiteral("?auth=") + *r.token, r.body);
    };
    // While valid, the same requests go through; so the refusals below are the expiry's.
    for (const Request &r : requests) {
        const int status = send(r).status;
        if (QDateTime::currentSecsSinceEpoch() < qMin(userExpiry, adminExpiry))
            QCOMPARE(status, 200);
    }

    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentSecsSinceEpoch() > qMax(userExpiry, adminExpiry),
                             15000);
    auto tree = [&] {
        const QString fresh =
            http.idToken(base, emulator.apiKey(), QLatin1String(EmulatorProcess::AdminEmail),
                         emulator.adminPassword());
        return http.get(base + QStringLiteral("/.json?auth=") + fresh).body;
    };
    const QByteArray before = tree();
    for (const Request &r : requests) {
        const TestHttp::Reply reply = send(r);
        QVERIFY2(isPermissionDenied(reply),
                 qPrintable(QStringLiteral("%1 %2: %3 %4")
                                .arg(QString::fromLatin1(r.method), r.path)
                                .arg(reply.status)
                                .arg(QString::fromUtf8(reply.body))));
    }
    QCOMPARE(tree(), before);
}

void TestAccess::administratorEmailIgnoresCase()
{
    // The configuration may spell the administrator's e-mail in any case.
    EmulatorProcess emulator;
    TestHttp http;
    QFile config(emulator.configFile());
    QVERIFY(config.open(QIODevice::ReadOnly));
    QByteArray text = config.readAll();
    config.close();
    QVERIFY(text.contains(EmulatorProcess::AdminEmail));
    text.replace(EmulatorProcess::AdminEmail, "Admin@EXAMPLE.com");
    QVERIFY(config.open(QIODevice::WriteOnly | QIODevice::Truncate));
    config.write(text);
    config.close();
    QVERIFY(emulator.start());

    static const QRegularExpression created(
        QStringLiteral("(?i)administrator account admin@example\\.com with password: (\\S+)"));
    const auto m = created.match(QString::fromUtf8(emulator.output()));
    QVERIFY2(m.hasMatch(), emulator.output().constData());
    const QString token = http.idToken(emulator.baseUrl(), emulator.apiKey(),
                                       QStringLiteral("admin@example.com"), m.captured(1));
    QVERIFY(!token.isEmpty());
    const TestHttp::Reply r = http.request(
        "PUT", emulator.baseUrl() + QStringLiteral("/TollGatePrice/g1/price.json?auth=") + token,
        "9");
    QCOMPARE(r.status, 200);
}

QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
