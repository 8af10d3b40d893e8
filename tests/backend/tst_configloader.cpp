/*
 * Checks where ConfigLoader looks for tollgate.json, what it refuses, and how environment
 * variables change the emulator addresses. load() writes files into two temporary folders and
 * passes them in search order, while environmentAddresses() uses one folder and an environment
 * built by hand. Because folders and environment are arguments, those two tests do not depend on
 * the machine's own configuration. searchesNextToTheExecutableFirst() checks the real folders that
 * the application would pass.
 */
#include "configloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Builds a complete configuration around the given key. The extra text lands between two members
// of the JSON object, so a non-empty one must end with its own comma. The two-argument arg() fills
// both markers in one pass, so a percent sign in the key is not taken for a marker.
QString config(const QString &apiKey, const QString &extra = {})
{
    return QStringLiteral("{\"firebase\": {\"apiKey\": \"%1\", \"projectId\": \"p\", "
                          "\"databaseURL\": \"https://p-default-rtdb.firebaseio.com\"}, %2 "
                          "\"administratorAccounts\": [\"admin@example.com\"]}")
        .arg(apiKey, extra);
}

} // namespace

class TestConfigLoader final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void load_data();
    void load();
    void environmentAddresses_data();
    void environmentAddresses();
    void searchesNextToTheExecutableFirst();
};

// Each row places a file (or a folder, "<dir>") called tollgate.json next to the executable
// and in the user's configuration folder; an empty text means no file. In the expected texts,
// <exe> and <user> stand for the two files' paths, <exedir> and <userdir> for their folders.
void TestConfigLoader::load_data()
{
    QTest::addColumn<QString>("exeFile");
    QTest::addColumn<QString>("userFile");
    QTest::addColumn<QString>("apiKey"); // expected on success, empty when loading fails
    QTest::addColumn<QString>("fileRead");
    // Fragments that must all occur in the error message; the placeholders are expanded in them
    // too.
    QTest::addColumn<QStringList>("errorMentions");

    QTest::newRow("next to the executable") << config("exe") << ""
                                            << "exe"
                                            << "<exe>" << QStringList();
    QTest::newRow("per-user folder") << "" << config("user") << "user"
                                     << "<user>" << QStringList();
    // The API key in each file names the folder it was put in, so the loaded key shows which of
    // the two was read.
    QTest::newRow("both: the executable's wins") << config("exe") << config("user") << "exe"
                                                 << "<exe>" << QStringList();
    QTest::newRow("emulator host kept")
        << config("exe", "\"emulatorHost\": \"127.0.0.1:9000\",") << ""
        << "exe"
        << "<exe>" << QStringList();
    // With no file found, the reported file name stays empty and the message lists both folders
    // searched.
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << ""
                          << QStringList{"tollgate.json", "not found", "<exedir>", "<userdir>"};
    // The first file found decides: its JSON is cut off, and loading fails although the second
    // folder holds a usable file.
    QTest::newRow("broken file does not fall back")
        << "{\"firebase\": " << config("user") << ""
        << "<exe>" << QStringList{"<exe>", "not valid JSON"};
    // The key is present but empty, which is refused like a missing one; the message names it by
    // its dotted path.
    QTest::newRow("missing API key") << "" << config("") << ""
                                     << "<user>" << QStringList{"<user>", "firebase.apiKey"};
    QTest::newRow("bad emulator host")
        << config("exe", "\"emulatorHost\": \"http://127.0.0.1:9000\",") << ""
        << ""
        << "<exe>" << QStringList{"<exe>", "emulatorHost"};
    QTest::newRow("database address without a host")
        << QString(config("exe")).replace("https://p-default-rtdb.firebaseio.com", "p-db") << ""
        << ""
        << "<exe>" << QStringList{"<exe>", "databaseURL"};
    // A folder with the file's name still counts as found, so this ends in a read error and not in
    // a step to the user's file.
    QTest::newRow("not a file") << "<dir>" << config("user") << ""
                                << "<exe>" << QStringList{"<exe>", "cannot be read"};
}

void TestConfigLoader::load()
{
    QFETCH(QString, exeFile);
    QFETCH(QString, userFile);
    QFETCH(QString, apiKey);
    QFETCH(QString, fileRead);
    QFETCH(QStringList, errorMentions);

    // Removed with its contents when the function ends, also when a failed check returns early.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exeDir = dir.filePath("bin");
    const QString userDir = dir.filePath("config/tollgate");
    QVERIFY(QDir().mkpath(exeDir) && QDir().mkpath(userDir));
    // Returns whether the wanted state was reached. Empty content succeeds before open() is
    // called, so no empty file is left behind that would count as found.
    const auto place = [](const QString &folder, const QString &content) {
        const QString path = QDir(folder).filePath("tollgate.json");
        if (content == "<dir>")
            return QDir().mkpath(path);
        QFile file(path);
        return content.isEmpty() ||
               (file.open(QIODevice::WriteOnly) && file.write(content.toUtf8()) > 0);
    };
    QVERIFY(place(exeDir, exeFile));
    QVERIFY(place(userDir, userFile));
    // Folders are expected with the platform's separators, file paths with Qt's forward slashes.
    // The two differ on Windows, so the replacements must not be mixed up.
    const auto expand = [&](QString text) {
        return text.replace("<exedir>", QDir::toNativeSeparators(exeDir))
            .replace("<userdir>", QDir::toNativeSeparators(userDir))
            .replace("<exe>", QDir(exeDir).filePath("tollgate.json"))
            .replace("<user>", QDir(userDir).filePath("tollgate.json"));
    };

    DeploymentConfig loaded;
    QString error;
    QString fileName;
    // The empty environment keeps emulator variables set in the developer's shell out of the
    // result.
    const bool ok =
        ConfigLoader::load({exeDir, userDir}, &loaded, &error, &fileName, QProcessEnvironment());
    // Compared before the outcome, because a failed load must report the file it stopped at as
    // well.
    QCOMPARE(fileName, expand(fileRead));
    if (!apiKey.isEmpty()) {
        QVERIFY2(ok, qPrintable(error));
        QCOMPARE(loaded.apiKey, apiKey);
        return;
    }
    QVERIFY(!ok);
    for (const QString &part : errorMentions)
        QVERIFY2(error.contains(expand(part)), qPrintable(error));
}

// The variables of Firebase's tools override the file's service addresses; the file's own
// emulatorHost is left alone (the endpoints rank it below both).
void TestConfigLoader::environmentAddresses_data()
{
    QTest::addColumn<QString>("fileHosts"); // extra keys of the file
    QTest::addColumn<QString>("authVariable");
    QTest::addColumn<QString>("databaseVariable");
    QTest::addColumn<QString>("auth"); // expected; "!" when loading fails
    QTest::addColumn<QString>("database");
    QTest::addColumn<QStringList>("errorMentions");

    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << ""
                          << "" << QStringList();
    QTest::newRow("from the file")
        << R"("authEmulatorHost": "127.0.0.1:9099", "databaseEmulatorHost": "127.0.0.1:9000",)"
        << ""
        << ""
        << "127.0.0.1:9099"
        << "127.0.0.1:9000" << QStringList();
    // Blanks around a variable's value are dropped: " localhost:9000 " is loaded as
    // "localhost:9000".
    QTest::newRow("from the environment") << ""
                                          << "localhost:9099"
                                          << " localhost:9000 "
                                          << "localhost:9099"
                                          << "localhost:9000" << QStringList();
    QTest::newRow("the environment wins over the file")
        << R"("authEmulatorHost": "127.0.0.1:1", "databaseEmulatorHost": "127.0.0.1:2",)"
        << "127.0.0.1:9099"
        << ""
        << "127.0.0.1:9099"
        << "127.0.0.1:2" << QStringList();
    QTest::newRow("auth variable with a scheme")
        << ""
        << "http://localhost:9099"
        << ""
        << "!"
        << "" << QStringList{"FIREBASE_AUTH_EMULATOR_HOST", "host:port", "http://localhost:9099"};
    QTest::newRow("database variable without a port")
        << ""
        << ""
        << "localhost"
        << "!"
        << "" << QStringList{"FIREBASE_DATABASE_EMULATOR_HOST", "host:port"};
    // Both sources are wrong here, the file's address lacking a port and the variable having "x"
    // for one; the message must name the file's key.
    QTest::newRow("a broken file is reported before the environment")
        << R"("databaseEmulatorHost": "localhost",)"
        << "localhost:x"
        << ""
        << "!"
        << "" << QStringList{"tollgate.json", "databaseEmulatorHost"};
}

void TestConfigLoader::environmentAddresses()
{
    QFETCH(QString, fileHosts);
    QFETCH(QString, authVariable);
    QFETCH(QString, databaseVariable);
    QFETCH(QString, auth);
    QFETCH(QString, database);
    QFETCH(QStringList, errorMentions);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile file(dir.filePath("tollgate.json"));
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(config("k", fileHosts).toUtf8()) > 0);
    // Writes out the buffered text before the loader opens the same file.
    file.close();
    // Starts empty instead of copying the process's environment. PATH stands for an unrelated
    // variable, and the two addresses are inserted only when the row has a text, so an empty
    // column means unset.
    QProcessEnvironment environment;
    environment.insert("PATH", "/usr/bin");
    if (!authVariable.isEmpty())
        environment.insert("FIREBASE_AUTH_EMULATOR_HOST", authVariable);
    if (!databaseVariable.isEmpty())
        environment.insert("FIREBASE_DATABASE_EMULATOR_HOST", databaseVariable);

    DeploymentConfig loaded;
    QString error;
    // The file name is an optional result, and null is passed where it is not wanted.
    const bool ok = ConfigLoader::load({dir.path()}, &loaded, &error, nullptr, environment);
    if (auth == "!") {
        QVERIFY(!ok);
        for (const QString &part : errorMentions)
            QVERIFY2(error.contains(part), qPrintable(error));
        return;
    }
    QVERIFY2(ok, qPrintable(error));
    QCOMPARE(loaded.authEmulatorHost, auth);
    QCOMPARE(loaded.databaseEmulatorHost, database);
    // No row sets this key, so it must stay empty: the service addresses are not copied into it.
    QVERIFY(loaded.emulatorHost.isEmpty());
}

void TestConfigLoader::searchesNextToTheExecutableFirst()
{
    // Qt ends AppConfigLocation with the application's name, so the name must be set before the
    // folders are asked for.
    QCoreApplication::setApplicationName("tollgate");
    const QStringList folders = ConfigLoader::searchFolders();
    QCOMPARE(folders,
             (QStringList{QCoreApplication::applicationDirPath(),
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)}));
    // The user's configuration folder of each platform, as the README names it.
#ifdef Q_OS_WIN
    const QString local = qEnvironmentVariable("LOCALAPPDATA");
    // Without this check an unset variable would turn the expected folder into just "/tollgate".
    QVERIFY(!local.isEmpty());
    QCOMPARE(QDir::toNativeSeparators(folders.at(1)),
             QDir::toNativeSeparators(local + QStringLiteral("/tollgate")));
#else
    // An unset or empty variable means .config in the home folder, for example
    // /home/x/.config/tollgate.
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    QCOMPARE(folders.at(1), (xdg.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : xdg) +
                                QStringLiteral("/tollgate"));
#endif
}

QTEST_GUILESS_MAIN(TestConfigLoader)
#include "tst_configloader.moc"
