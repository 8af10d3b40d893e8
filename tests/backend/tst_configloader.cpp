#include "configloader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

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
    QTest::addColumn<QStringList>("errorMentions");

    QTest::newRow("next to the executable") << config("exe") << ""
                                            << "exe"
                                            << "<exe>" << QStringList();
    QTest::newRow("per-user folder") << "" << config("user") << "user"
                                     << "<user>" << QStringList();
    QTest::newRow("both: the executable's wins") << config("exe") << config("user") << "exe"
                                                 << "<exe>" << QStringList();
    QTest::newRow("emulator host kept")
        << config("exe", "\"emulatorHost\": \"127.0.0.1:9000\",") << ""
        << "exe"
        << "<exe>" << QStringList();
    QTest::newRow("none") << ""
                          << ""
                          << ""
                          << ""
                          << QStringList{"tollgate.json", "not found", "<exedir>", "<userdir>"};
    QTest::newRow("broken file does not fall back")
        << "{\"firebase\": " << config("user") << ""
        << "<exe>" << QStringList{"<exe>", "not valid JSON"};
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

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString exeDir = dir.filePath("bin");
    const QString userDir = dir.filePath("config/tollgate");
    QVERIFY(QDir().mkpath(exeDir) && QDir().mkpath(userDir));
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
    const auto expand = [&](QString text) {
        return text.replace("<exedir>", QDir::toNativeSeparators(exeDir))
            .replace("<userdir>", QDir::toNativeSeparators(userDir))
            .replace("<exe>", QDir(exeDir).filePath("tollgate.json"))
            .replace("<user>", QDir(userDir).filePath("tollgate.json"));
    };

    DeploymentConfig loaded;
    QString error;
    QString fileName;
    const bool ok = ConfigLoader::load({exeDir, userDir}, &loaded, &error, &fileName);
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

void TestConfigLoader::searchesNextToTheExecutableFirst()
{
    QCoreApplication::setApplicationName("tollgate");
    const QStringList folders = ConfigLoader::searchFolders();
    QCOMPARE(folders,
             (QStringList{QCoreApplication::applicationDirPath(),
                          QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)}));
    QVERIFY(folders.at(1).endsWith("tollgate"));
}

QTEST_GUILESS_MAIN(TestConfigLoader)
#include "tst_configloader.moc"
