/*
 * Checks the addresses built for sign-up, sign-in, token refresh and database calls, in production
 * and against emulators. A test row describes a deployment, makeConfig() turns it into a
 * DeploymentConfig, and the BackendEndpoints built from that must produce the expected URL byte
 * for byte. urls() covers encoding, the database namespace and one shared emulator address;
 * serviceAddresses() covers services that have addresses of their own. The last test makes sure
 * that the text meant for logs carries neither API key nor token.
 */
#include "backendendpoints.h"

#include <QTest>

class TestBackendEndpoints final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void urls_data();
    void urls();
    void serviceAddresses_data();
    void serviceAddresses();
    void forLogDropsTheQuery();
};

namespace {

// The project ID is the same for all tests and differs from the database name, so an expected
// namespace cannot come from it by accident. The short default key keeps the expected URLs
// readable.
DeploymentConfig makeConfig(const QString &emulatorHost, const QString &databaseUrl,
                            const QString &apiKey = "K")
{
    DeploymentConfig config;
    config.apiKey = apiKey;
    config.projectId = "toll-demo";
    config.databaseUrl = databaseUrl;
    config.emulatorHost = emulatorHost;
    return config;
}

} // namespace

void TestBackendEndpoints::urls_data()
{
    // A row streams its values in this order. An empty emulatorHost means production, and an empty
    // token means that no auth parameter may appear.
    QTest::addColumn<QString>("emulatorHost");
    QTest::addColumn<QString>("databaseUrl");
    QTest::addColumn<QString>("apiKey");
    QTest::addColumn<QString>("call"); // signUp, signIn, refresh, or db
    QTest::addColumn<QStringList>("path");
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("expected"); // fully encoded

    const QString db = "https://toll-demo-default-rtdb.firebaseio.com";
    const QString emu = "127.0.0.1:9000";

    // At an emulator the scheme is http and the production host name becomes the first part of the
    // path, so one port can tell the services apart.
    QTest::newRow("emulator sign-up")
        << emu << db << "K"
        << "signUp" << QStringList() << ""
        << "http://127.0.0.1:9000/identitytoolkit.googleapis.com/v1/accounts:signUp?key=K";
    QTest::newRow("emulator sign-in") << emu << db << "K"
                                      << "signIn" << QStringList() << ""
                                      << "http://127.0.0.1:9000/identitytoolkit.googleapis.com/v1/"
                                         "accounts:signInWithPassword?key=K";
    QTest::newRow("emulator refresh")
        << emu << db << "K"
        << "refresh" << QStringList() << ""
        << "http://127.0.0.1:9000/securetoken.googleapis.com/v1/token?key=K";
    QTest::newRow("production sign-up")
        << "" << db << "K"
        << "signUp" << QStringList() << ""
        << "https://identitytoolkit.googleapis.com/v1/accounts:signUp?key=K";
    QTest::newRow("production sign-in")
        << "" << db << "K"
        << "signIn" << QStringList() << ""
        << "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=K";
    QTest::newRow("production refresh") << "" << db << "K"
                                        << "refresh" << QStringList() << ""
                                        << "https://securetoken.googleapis.com/v1/token?key=K";
    // The plus, the space and the ampersand must all be escaped. Left bare, "&d" would start a new
    // parameter and the plus could be read as a space.
    QTest::newRow("API key encoded whole")
        << "" << db << "a+b c&d"
        << "signIn" << QStringList() << ""
        << "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=a%2Bb%20c%"
           "26d";

    // The namespace is the first label of the database host, toll-demo-default-rtdb, since the
    // emulator's own address does not name the database. The token's dot, hyphen and underscore
    // need no escaping.
    QTest::newRow("emulator database, namespace from the address")
        << emu << db << "K"
        << "db" << QStringList{"TollGatePrice", "123"} << "T.o-k_en"
        << "http://127.0.0.1:9000/TollGatePrice/123.json?ns=toll-demo-default-rtdb&auth=T.o-k_en"
           "&print=silent";
    // An empty path is the root, whose address is a bare "/.json".
    QTest::newRow("emulator database root")
        << emu << db << "K"
        << "db" << QStringList() << ""
        << "http://127.0.0.1:9000/.json?ns=toll-demo-default-rtdb&print=silent";
    // The first label, tolls-eu, is the namespace in a regional address too; the region, the rest
    // of the host and the trailing slash must not leak into it.
    QTest::newRow("emulator, regional database")
        << emu << "https://tolls-eu.europe-west1.firebasedatabase.app/"
        << "K"
        << "db" << QStringList{"VehicleInfo"} << ""
        << "http://127.0.0.1:9000/VehicleInfo.json?ns=tolls-eu&print=silent";
    // The production host already names the database, so there is no ns parameter. The space in
    // the key becomes %20.
    QTest::newRow("production database")
        << "" << db << "K"
        << "db" << QStringList{"VehicleInfo", "AB 12"} << "tok"
        << "https://toll-demo-default-rtdb.firebaseio.com/VehicleInfo/AB%2012.json?auth=tok"
           "&print=silent";
    // Joining the slash of the address with that of the path must not give "//.json".
    QTest::newRow("production database root, trailing slash in the address")
        << "" << db + "/"
        << "K"
        << "db" << QStringList() << ""
        << "https://toll-demo-default-rtdb.firebaseio.com/.json?print=silent";
    // The percent sign is itself escaped, so "a%41" is sent as "a%2541" and does not decode to
    // "aA" on the server. The accented letter goes out as its two UTF-8 bytes, %C3%A9.
    QTest::newRow("keys that look like URL syntax stay keys")
        << "" << db << "K"
        << "db" << QStringList{"a%41", "b?c", "d+e", "\u00e9"} << ""
        << "https://toll-demo-default-rtdb.firebaseio.com/a%2541/b%3Fc/d%2Be/%C3%A9.json"
           "?print=silent";
    // Of the punctuation here, "~", "-" and "_" stay as they are and the rest becomes percent
    // codes.
    QTest::newRow("every reserved character escaped")
        << "" << db << "K"
        << "db" << QStringList{"a&b=c", "x;y,z", "it's(1)*!", "@h:~-_"} << ""
        << "https://toll-demo-default-rtdb.firebaseio.com/a%26b%3Dc/x%3By%2Cz/it%27s%281%29%2A%21/"
           "%40h%3A~-_.json?print=silent";
}

void TestBackendEndpoints::urls()
{
    QFETCH(QString, emulatorHost);
    QFETCH(QString, databaseUrl);
    QFETCH(QString, apiKey);
    QFETCH(QString, call);
    QFETCH(QStringList, path);
    QFETCH(QString, token);
    QFETCH(QString, expected);

    const BackendEndpoints endpoints(makeConfig(emulatorHost, databaseUrl, apiKey));
    // The shared address switches both services to the emulator together; they part ways in
    // serviceAddresses().
    QCOMPARE(endpoints.usesAuthEmulator(), !emulatorHost.isEmpty());
    QCOMPARE(endpoints.usesDatabaseEmulator(), !emulatorHost.isEmpty());
    QUrl url;
    // Any call other than these three names takes the database branch, so a new kind of call needs
    // a branch of its own here.
    if (call == "signUp")
        url = endpoints.signUpUrl();
    else if (call == "signIn")
        url = endpoints.signInUrl();
    else if (call == "refresh")
        url = endpoints.tokenRefreshUrl();
    else
        url = endpoints.databaseUrl(path, token, {{"print", "silent"}});
    // Compares the encoded bytes as they would be sent. QUrl's default string form decodes some
    // escapes and would hide encoding mistakes.
    QCOMPARE(QString::fromLatin1(url.toEncoded()), expected);
}

// Firebase's Emulator Suite serves each service on a port of its own; an address named for one
// service wins over the shared one, and the other service keeps its own way.
void TestBackendEndpoints::serviceAddresses_data()
{
    QTest::addColumn<QString>("emulatorHost");
    QTest::addColumn<QString>("authHost");
    QTest::addColumn<QString>("databaseHost");
    QTest::addColumn<QString>("signIn");
    QTest::addColumn<QString>("database");

    // Expected results for a service that stays in production: https, and no namespace for the
    // database.
    const QString prodSignIn =
        "https://identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=K";
    const QString prodDatabase = "https://toll-demo-default-rtdb.firebaseio.com/VehicleInfo.json";
    const auto emuSignIn = [](const QString &host) {
        return "http://" + host +
               "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=K";
    };
    const auto emuDatabase = [](const QString &host) {
        return "http://" + host + "/VehicleInfo.json?ns=toll-demo-default-rtdb";
    };

    QTest::newRow("both services at their own addresses")
        << ""
        << "127.0.0.1:9099"
        << "127.0.0.1:9000" << emuSignIn("127.0.0.1:9099") << emuDatabase("127.0.0.1:9000");
    // Port 7000 must show up in neither result, since both services have an address of their own.
    QTest::newRow("own addresses win over the shared one")
        << "127.0.0.1:7000"
        << "127.0.0.1:9099"
        << "localhost:9000" << emuSignIn("127.0.0.1:9099") << emuDatabase("localhost:9000");
    // Only sign-in has its own address, so the database falls back to the shared port 7000.
    QTest::newRow("auth's own, database at the shared one")
        << "127.0.0.1:7000"
        << "127.0.0.1:9099"
        << "" << emuSignIn("127.0.0.1:9099") << emuDatabase("127.0.0.1:7000");
    // With no shared address to fall back on, the database stays in production although sign-in
    // goes to an emulator.
    QTest::newRow("only auth at an emulator") << ""
                                              << "127.0.0.1:9099"
                                              << "" << emuSignIn("127.0.0.1:9099") << prodDatabase;
    // The brackets around the IPv6 address must survive, or its colons would run into the port.
    QTest::newRow("only the database at an emulator, IPv6")
        << ""
        << ""
        << "[::1]:9000" << prodSignIn << emuDatabase("[::1]:9000");
}

void TestBackendEndpoints::serviceAddresses()
{
    QFETCH(QString, emulatorHost);
    QFETCH(QString, authHost);
    QFETCH(QString, databaseHost);
    QFETCH(QString, signIn);
    QFETCH(QString, database);

    DeploymentConfig config =
        makeConfig(emulatorHost, "https://toll-demo-default-rtdb.firebaseio.com");
    // The specific addresses are filled in before the endpoints are built from the configuration.
    config.authEmulatorHost = authHost;
    config.databaseEmulatorHost = databaseHost;
    const BackendEndpoints endpoints(config);
    QCOMPARE(QString::fromLatin1(endpoints.signInUrl().toEncoded()), signIn);
    // Called without token or extra parameters, so an emulator address carries just ns and a
    // production one has no query at all.
    QCOMPARE(QString::fromLatin1(endpoints.databaseUrl({"VehicleInfo"}).toEncoded()), database);
}

// Credentials travel in the query: key= for the account calls, auth= for the database. Cutting off
// the whole query removes both, and the path that remains still tells which record was meant.
void TestBackendEndpoints::forLogDropsTheQuery()
{
    const BackendEndpoints endpoints(
        makeConfig("127.0.0.1:9000", "https://toll-demo-default-rtdb.firebaseio.com", "secret"));
    // The URL passed in ends in the namespace and auth=id-token; the line must stop at ".json".
    const QString line =
        BackendEndpoints::forLog(endpoints.databaseUrl({"VehicleInfo"}, "id-token"));
    QCOMPARE(line, "http://127.0.0.1:9000/VehicleInfo.json");
    QVERIFY(!BackendEndpoints::forLog(endpoints.signInUrl()).contains("secret"));
}

QTEST_GUILESS_MAIN(TestBackendEndpoints)
#include "tst_backendendpoints.moc"
