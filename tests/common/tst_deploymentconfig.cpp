#include "deploymentconfig.h"

#include <QTest>

class TestDeploymentConfig final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void missingFileNamesIt();
    void administratorsIgnoreCase();
};

void TestDeploymentConfig::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("errorPart"); // empty: valid
    const QByteArray fb =
        R"("firebase":{"apiKey":"k","projectId":"p","databaseURL":"https://p.firebaseio.com"})";
    QTest::newRow("complete")
        << "{" + fb + R"(,"emulatorHost":"127.0.0.1:9000","administratorAccounts":["a@b.c"]})"
        << QString();
    QTest::newRow("no emulator host") << "{" + fb + R"(,"administratorAccounts":[]})" << QString();
    QTest::newRow("malformed") << QByteArray("{\"firebase\":") << QStringLiteral("not valid JSON");
    QTest::newRow("not an object") << QByteArray("[1]") << QStringLiteral("JSON object");
    QTest::newRow("no firebase") << QByteArray(R"({"administratorAccounts":[]})")
                                 << QStringLiteral("\"firebase\"");
    QTest::newRow("no api key")
        << QByteArray(
               R"({"firebase":{"projectId":"p","databaseURL":"u"},"administratorAccounts":[]})")
        << QStringLiteral("firebase.apiKey");
    QTest::newRow("empty database url")
        << QByteArray(
               R"({"firebase":{"apiKey":"k","projectId":"p","databaseURL":" "},"administratorAccounts":[]})")
        << QStringLiteral("firebase.databaseURL");
    QTest::newRow("no administrators") << "{" + fb + "}" << QStringLiteral("administratorAccounts");
    QTest::newRow("administrator not an e-mail")
        << "{" + fb + R"(,"administratorAccounts":["admin"]})"
        << QStringLiteral("administratorAccounts");
    QTest::newRow("host without port")
        << "{" + fb + R"(,"emulatorHost":"localhost","administratorAccounts":[]})"
        << QStringLiteral("emulatorHost");
    QTest::newRow("host with scheme")
        << "{" + fb + R"(,"emulatorHost":"http://localhost:9000","administratorAccounts":[]})"
        << QStringLiteral("emulatorHost");
    QTest::newRow("one address per service")
        << "{" + fb +
               R"(,"authEmulatorHost":"127.0.0.1:9099","databaseEmulatorHost":"[::1]:9000",)"
               R"("administratorAccounts":[]})"
        << QString();
    QTest::newRow("auth address with a path")
        << "{" + fb + R"(,"authEmulatorHost":"localhost:9099/","administratorAccounts":[]})"
        << QStringLiteral("\"authEmulatorHost\" must be \"host:port\"");
    QTest::newRow("database address with a signed port")
        << "{" + fb + R"(,"databaseEmulatorHost":"localhost:+9000","administratorAccounts":[]})"
        << QStringLiteral("\"databaseEmulatorHost\" must be \"host:port\"");
    QTest::newRow("database address not a string")
        << "{" + fb + R"(,"databaseEmulatorHost":9000,"administratorAccounts":[]})"
        << QStringLiteral("\"databaseEmulatorHost\"");
    QTest::newRow("port out of range")
        << "{" + fb + R"(,"authEmulatorHost":"localhost:65536","administratorAccounts":[]})"
        << QStringLiteral("\"authEmulatorHost\"");
}

void TestDeploymentConfig::parse()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, errorPart);
    DeploymentConfig config;
    QString error;
    const bool ok =
        DeploymentConfig::parse(json, QStringLiteral("/etc/tollgate.json"), &config, &error);
    QCOMPARE(ok, errorPart.isEmpty());
    if (!ok) {
        QVERIFY2(error.startsWith(QStringLiteral("/etc/tollgate.json: ")), qPrintable(error));
        QVERIFY2(error.contains(errorPart), qPrintable(error));
    } else {
        QCOMPARE(config.apiKey, QStringLiteral("k"));
        QCOMPARE(config.databaseUrl, QStringLiteral("https://p.firebaseio.com"));
        if (json.contains("authEmulatorHost")) {
            QCOMPARE(config.authEmulatorHost, QStringLiteral("127.0.0.1:9099"));
            QCOMPARE(config.databaseEmulatorHost, QStringLiteral("[::1]:9000"));
            QVERIFY(config.emulatorHost.isEmpty());
        }
    }
}

void TestDeploymentConfig::missingFileNamesIt()
{
    DeploymentConfig config;
    QString error;
    QVERIFY(!DeploymentConfig::load(QStringLiteral("/nonexistent/tollgate.json"), &config, &error));
    QVERIFY(error.startsWith(QStringLiteral("/nonexistent/tollgate.json: ")));
}

void TestDeploymentConfig::administratorsIgnoreCase()
{
    DeploymentConfig config;
    config.administratorAccounts = {QStringLiteral("Admin@Example.com")};
    QVERIFY(config.isAdministrator(QStringLiteral("admin@example.COM")));
    QVERIFY(!config.isAdministrator(QStringLiteral("admin@example.co")));
    QVERIFY(!config.isAdministrator(QString()));
}

QTEST_GUILESS_MAIN(TestDeploymentConfig)
#include "tst_deploymentconfig.moc"
