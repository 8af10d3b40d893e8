/*
 * Runs table-driven checks of how a JSON deployment configuration is accepted or refused, which
 * e-mail addresses count as an administrator, and how text is lower-cased. Qt Test calls a slot
 * ending in _data first, then runs the slot of the same name once per row, which fetches its
 * columns by name. The administrator and lower-casing tables share several unusual letters, one
 * testing their effect on a match, the other the exact output.
 */
#include "deploymentconfig.h"
#include "textcase.h"

#include <QTest>

class TestDeploymentConfig final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void parse_data();
    void parse();
    void missingFileNamesIt();
    void administrators_data();
    void administrators();
    void lowerCaseAsJavaScript_data();
    void lowerCaseAsJavaScript();
};

void TestDeploymentConfig::parse_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("errorPart"); // empty: valid
    // The fragment has no outer braces, so a row can wrap it and append members: "{" + fb + "}" is
    // a whole object that lacks only administratorAccounts.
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
    // The URL here is a single blank, so a value made of white space has to be refused like a
    // missing one.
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
    // The brackets of an IPv6 host separate its own colons from the one before the port.
    QTest::newRow("one address per service")
        << "{" + fb +
               R"(,"authEmulatorHost":"127.0.0.1:9099","databaseEmulatorHost":"[::1]:9000",)"
               R"("administratorAccounts":[]})"
        << QString();
    QTest::newRow("auth address with a path")
        << "{" + fb + R"(,"authEmulatorHost":"localhost:9099/","administratorAccounts":[]})"
        << QStringLiteral("\"authEmulatorHost\" must be \"host:port\"");
    // Ordinary integer conversions read +9000 as 9000, so the port needs a stricter check than a
    // successful conversion.
    QTest::newRow("database address with a signed port")
        << "{" + fb + R"(,"databaseEmulatorHost":"localhost:+9000","administratorAccounts":[]})"
        << QStringLiteral("\"databaseEmulatorHost\" must be \"host:port\"");
    QTest::newRow("database address not a string")
        << "{" + fb + R"(,"databaseEmulatorHost":9000,"administratorAccounts":[]})"
        << QStringLiteral("\"databaseEmulatorHost\"");
    // 65535 is the highest TCP port, so this is the first value past the range.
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
    // An empty errorPart doubles as the expected success, so a row that must be refused needs a
    // non-empty one.
    QCOMPARE(ok, errorPart.isEmpty());
    if (!ok) {
        // The message has to begin with the path handed to parse. None of the error parts above
        // occurs in that path, so a match below comes from the reason itself.
        QVERIFY2(error.startsWith(QStringLiteral("/etc/tollgate.json: ")), qPrintable(error));
        QVERIFY2(error.contains(errorPart), qPrintable(error));
    } else {
        QCOMPARE(config.apiKey, QStringLiteral("k"));
        QCOMPARE(config.databaseUrl, QStringLiteral("https://p.firebaseio.com"));
        // One valid row mentions this key, so its addresses are written out here; another valid
        // row with the key would have to use the same ones.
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

void TestDeploymentConfig::administrators_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("email");
    QTest::addColumn<bool>("administrator");

    const QString boss = QStringLiteral("boss@example.com");
    QTest::newRow("same") << boss << boss << true;
    QTest::newRow("other letter case")
        << QStringLiteral("Boss@Example.com") << QStringLiteral("BOSS@example.COM") << true;
    QTest::newRow("prefix") << boss << QStringLiteral("boss@example.co") << false;
    QTest::newRow("empty") << boss << QString() << false;
    // Case folding would take these for the administrator; lower-casing does not.
    QTest::newRow("long s") << boss << QStringLiteral("bo\u017Fs@example.com") << false;
    QTest::newRow("dotless i") << QStringLiteral("kim@example.com")
                               << QStringLiteral("k\u0131m@example.com") << false;
    QTest::newRow("capital I with dot")
        << QStringLiteral("kim@example.com") << QStringLiteral("k\u0130m@example.com") << false;
    QTest::newRow("full-width letters") << boss << QStringLiteral("\uFF42oss@example.com") << false;
    // U+FF22 lower-cases to U+FF42, which is still not the ASCII b.
    QTest::newRow("full-width capitals")
        << boss << QStringLiteral("\uFF22OSS@example.com") << false;
    QTest::newRow("leading blank") << boss << QStringLiteral(" boss@example.com") << false;
    QTest::newRow("trailing blank") << boss << QStringLiteral("boss@example.com ") << false;
    // The Kelvin sign lower-cases to k, in JavaScript as here: the same address.
    QTest::newRow("Kelvin sign") << QStringLiteral("kim@example.com")
                                 << QStringLiteral("\u212Aim@example.com") << true;
}

void TestDeploymentConfig::administrators()
{
    QFETCH(QString, configured);
    QFETCH(QString, email);
    QFETCH(bool, administrator);
    DeploymentConfig config;
    config.administratorAccounts = {configured};
    QCOMPARE(config.isAdministrator(email), administrator);
}

void TestDeploymentConfig::lowerCaseAsJavaScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("lower");
    // Results of String.prototype.toLowerCase.
    QTest::newRow("ascii") << QStringLiteral("AbC") << QStringLiteral("abc");
    QTest::newRow("long s stays") << QStringLiteral("\u017F") << QStringLiteral("\u017F");
    QTest::newRow("Kelvin sign") << QStringLiteral("\u212A") << QStringLiteral("k");
    QTest::newRow("dotless i stays") << QStringLiteral("\u0131") << QStringLiteral("\u0131");
    QTest::newRow("I with dot") << QStringLiteral("\u0130") << QStringLiteral("i\u0307");
    QTest::newRow("full-width") << QStringLiteral("\uFF21") << QStringLiteral("\uFF41");
    QTest::newRow("sharp s stays") << QStringLiteral("\u1E9E") << QStringLiteral("\u00DF");
    // A capital sigma becomes the final form U+03C2 when a letter stands before it and none
    // follows in the word, otherwise U+03C3. The rows below vary what surrounds it.
    QTest::newRow("final sigma") << QStringLiteral("\u039F\u03A3")
                                 << QStringLiteral("\u03BF\u03C2");
    QTest::newRow("sigma inside a word")
        << QStringLiteral("\u03A3\u039F") << QStringLiteral("\u03C3\u03BF");
    QTest::newRow("sigma alone") << QStringLiteral("\u03A3") << QStringLiteral("\u03C3");
    // The dot does not end the word for this rule: the search goes on past it and finds the
    // omicron, so the sigma takes its ordinary form.
    QTest::newRow("sigma before a dot and a letter")
        << QStringLiteral("\u039F\u03A3.\u039F") << QStringLiteral("\u03BF\u03C3.\u03BF");
    // Unlike the dot, @ stops the search, so the sigma counts as final although x follows.
    QTest::newRow("sigma before @")
        << QStringLiteral("\u039F\u03A3@x") << QStringLiteral("\u03BF\u03C2@x");
    // U+10400 takes two UTF-16 units, so lower-casing unit by unit would leave it unchanged.
    QTest::newRow("astral capital") << QStringLiteral("\U00010400") << QStringLiteral("\U00010428");
}

void TestDeploymentConfig::lowerCaseAsJavaScript()
{
    QFETCH(QString, text);
    QFETCH(QString, lower);
    QCOMPARE(TextCase::toLowerCase(text), lower);
}

// Supplies a main() with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDeploymentConfig)
#include "tst_deploymentconfig.moc"
