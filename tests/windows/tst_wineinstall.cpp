/*
 * Tells one story in slots: main() brings up an X server and builds the test object on its
 * display, initTestCase() makes the Wine prefix and starts the emulator, and the slots then
 * install, start, use, restart in German and uninstall the program in the order they are declared.
 * They share the prefix, the emulator and m_app, so a slot relies on what the earlier ones left.
 * Input goes in through the driver, and progress is read from the program's trace, mostly by
 * taking mark() before an action and awaiting a line after it.
 */
#include "appdriver.h"
#include "appprocess.h"
#include "emulatorprocess.h"
#include "inputdriver.h"
#include "testhttp.h"
#include "xvfbserver.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// The Windows installer as a person meets it, under Wine on an X server of the test's own: a
// silent install into a fresh Wine prefix, the installed tollgate.exe reading its tollgate.json
// from %LOCALAPPDATA%\tollgate\ and reaching a Linux tollgate-emulator on 127.0.0.1, an
// administrator signing in with the keyboard and the mouse and adding a charge that the database
// then holds, the screens in German for a German user, and an uninstall that leaves no program
// files behind. The program's trace comes through Wine's standard error.
//
// TOLLGATE_WINDOWS_SETUP names Tollgate-<version>-x64-setup.exe; screenshots go to
// TOLLGATE_WINE_OUTPUT.

using namespace std::chrono_literals;

// A step of the story: the test's own helpers say in m_why what went wrong, the driver in why().
#define STEP(done) QVERIFY2((done), qPrintable(m_why.isEmpty() ? m_driver.why() : m_why))

namespace {

constexpr auto StepTimeout = 60s; // Wine starts programs slowly the first time
const QSize ScreenSize(1280, 800);
const QString City = QStringLiteral("Lisboa");
const QString Location = QStringLiteral("Ponte 25 de Abril");
// Text, not a number: it is typed as it stands and later compared with a JSON string. A price
// stored as a JSON number would read as an empty string there and fail the comparison.
const QString Price = QStringLiteral("3");

QString outputFolder()
{
    // Unset and empty mean the same here. A relative folder is taken from the current directory.
    const QString folder = qEnvironmentVariable("TOLLGATE_WINE_OUTPUT");
    return QDir(folder.isEmpty() ? QStringLiteral("wine-output") : folder).absolutePath();
}

} // namespace

class TestWineInstall final : public QObject {
    Q_OBJECT

public:
    explicit TestWineInstall(const QString &display)
        : m_display(display)
        , m_input(display)
        , m_driver(display, StepTimeout)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void installsSilently();
    void startsAtTheLoginWindow();
    void administratorSignsInAndAddsCharge();
    void speaksGermanToAGermanUser();
    void uninstallLeavesNoProgramFiles();

private:
    // An empty language stands for en_US.UTF-8.
    QProcessEnvironment wineEnvironment(const QString &language = {}) const;
    bool runWine(const QStringList &arguments, std::chrono::milliseconds timeout);
    QString programFolder() const;
    QString localAppData() const;
    bool startApp(AppProcess *app, const QString &language);
    bool findWindow(AppProcess *app);
    void shoot(const QString &name);

    QString m_display;
    InputDriver m_input;
    AppDriver m_driver;
    EmulatorProcess m_emulator;
    TestHttp m_http;
    // Holds the Wine prefix, and so the installed program and the user's configuration; it is
    // deleted with the test object.
    QTemporaryDir m_prefixDir;
    // Declared after the prefix folder and therefore destroyed before it. The slot for German
    // replaces it with a second process.
    std::unique_ptr<AppProcess> m_app;
    // Filled by the test's own helpers when they fail. It stays empty when an await of the driver
    // fails, and STEP then shows the driver's reason.
    QString m_why;
    // Set in cleanup() and read in init(): once a step has gone wrong, the later ones lack what
    // they build on and are skipped.
    bool m_broken = false;
};

QProcessEnvironment TestWineInstall::wineEnvironment(const QString &language) const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("WINEPREFIX"),
                       m_prefixDir.filePath(QStringLiteral("prefix")));
    // Silences Wine's own debug messages, which would otherwise mix with the program's trace on
    // standard error.
    environment.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No offer to fetch Mono or Gecko into the fresh prefix.
    environment.insert(QStringLiteral("WINEDLLOVERRIDES"), QStringLiteral("mscoree,mshtml="));
    // A window program's log goes to the debugger unless told otherwise.
    environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
    // The platform plugin chosen for Qt programs on Linux must not reach the Windows program, and
    // the two language variables must not compete with the locale set below.
    for (const char *name : {"QT_QPA_PLATFORM", "LANGUAGE", "LC_MESSAGES"})
        environment.remove(QLatin1String(name));
    // Wine takes the user's Windows language from the Unix locale.
    const QString locale = language.isEmpty() ? QStringLiteral("en_US.UTF-8") : language;
    environment.insert(QStringLiteral("LANG"), locale);
    // LC_ALL overrides the other LC_ variables that may come with the system environment, so LANG
    // alone would not be enough.
    environment.insert(QStringLiteral("LC_ALL"), locale);
    return environment;
}

// Runs wine to its end in the test's prefix, then waits for the prefix's server as well, so the
// call can take up to twice the timeout. On false, m_why holds the command and its output.
bool TestWineInstall::runWine(const QStringList &arguments, std::chrono::milliseconds timeout)
{
    QProcess wine;
    wine.setProcessEnvironment(wineEnvironment());
    wine.setProcessChannelMode(QProcess::MergedChannels);
    wine.start(QStringLiteral("wine"), arguments);
    // This is also false when wine could not be started. The second wait after kill() lets the
    // process end before its output is read and the QProcess is destroyed.
    if (!wine.waitForFinished(int(timeout.count()))) {
        wine.kill();
        wine.waitForFinished();
        m_why = QStringLiteral("wine %1 did not finish: %2")
                    .arg(arguments.join(QLatin1Char(' ')), QString::fromLocal8Bit(wine.readAll()));
        return false;
    }
    if (wine.exitStatus() != QProcess::NormalExit || wine.exitCode() != 0) {
        m_why = QStringLiteral("wine %1 ended with %2: %3")
                    .arg(arguments.join(QLatin1Char(' ')))
                    .arg(wine.exitCode())
                    .arg(QString::fromLocal8Bit(wine.readAll()));
        return false;
    }
    // Programs started by the one that ended (the uninstaller's copy of itself) end too.
    QProcess server;
    server.setProcessEnvironment(wineEnvironment());
    // With -w, wineserver returns when the server of this prefix has ended. It finds the prefix
    // through WINEPREFIX, so it needs the same environment as the run above.
    server.start(QStringLiteral("wineserver"), {QStringLiteral("-w")});
    server.waitForFinished(int(timeout.count()));
    return true;
}

QString TestWineInstall::programFolder() const
{
    return m_prefixDir.filePath(QStringLiteral("prefix/drive_c/Program Files/Tollgate"));
}

// %LOCALAPPDATA% of the prefix's user, who is named after the Unix user.
QString TestWineInstall::localAppData() const
{
    const QDir users(m_prefixDir.filePath(QStringLiteral("prefix/drive_c/users")));
    // With the folders Public and tester, the result ends in users/tester/AppData/Local. Before
    // the prefix has been set up there is no folder to find, and the result is empty.
    for (const QString &user : users.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (user != QLatin1String("Public"))
            return users.filePath(user + QStringLiteral("/AppData/Local"));
    }
    return {};
}

void TestWineInstall::initTestCase()
{
    const QDir output(outputFolder());
    QVERIFY(output.mkpath(QStringLiteral(".")));
    // Pictures and logs of an earlier run go first, so that what lies here afterwards comes from
    // this run.
    for (const QString &old : output.entryList({QStringLiteral("*.png"), QStringLiteral("*.log")}))
        QFile::remove(output.filePath(old));
    qInfo("screenshots and logs go to %s", qPrintable(output.path()));
    // Checked before the prefix is made, as that step may take minutes.
    QVERIFY2(QFile::exists(qEnvironmentVariable("TOLLGATE_WINDOWS_SETUP")),
             "TOLLGATE_WINDOWS_SETUP must name the installer");
    QVERIFY(m_prefixDir.isValid());

    // A fresh prefix: what a new Windows user has.
    STEP(runWine({QStringLiteral("wineboot"), QStringLiteral("--init")}, 180s));
    QVERIFY(m_emulator.start());
    // The password is needed twice: typed into the login window, and sent by the test itself to
    // read the database.
    QVERIFY(!m_emulator.adminPassword().isEmpty());
}

void TestWineInstall::init()
{
    // A skip in init() makes Qt Test pass over the slot that was about to run.
    if (m_broken)
        QSKIP("an earlier step failed");
}

void TestWineInstall::cleanup()
{
    // Reports trouble that the app process has noted even if the slot's own checks passed.
    if (m_app && !m_app->failure().isEmpty())
        QFAIL(qPrintable(m_app->failure()));
    if (QTest::currentTestFailed()) {
        m_broken = true;
        // Taken right after the failing step, while the screen still shows where it stopped.
        shoot(QStringLiteral("failed"));
    }
}

void TestWineInstall::cleanupTestCase()
{
    // There is no app when the story ended before the first start, and then there is no log to
    // write.
    if (!m_app)
        return;
    m_app->stop();
    // The log holds the output of the process started last: after a full run, that of the German
    // one. The app is stopped first, so nothing is added while it is written.
    QFile log(QDir(outputFolder()).filePath(QStringLiteral("tollgate.log")));
    if (log.open(QIODevice::WriteOnly))
        log.write(m_app->output());
}

void TestWineInstall::installsSilently()
{
    // A relative path is resolved here, against the test's own working directory.
    const QString setup =
        QFileInfo(qEnvironmentVariable("TOLLGATE_WINDOWS_SETUP")).absoluteFilePath();
    STEP(runWine({setup, QStringLiteral("/S")}, 180s));
    const QDir program(programFolder());
    // Besides the program, these are the Qt libraries, the C++ and thread runtimes, the platform
    // plugin a Qt window program needs to start, the TLS plugin and Qt's own German texts. The
    // file name is the failure message, so a missing one is named.
    for (const char *file :
         {"tollgate.exe", "uninstall.exe", "Qt6Core.dll", "Qt6Gui.dll", "Qt6Widgets.dll",
          "Qt6Network.dll", "libstdc++-6.dll", "libwinpthread-1.dll", "platforms/qwindows.dll",
          "tls/qschannelbackend.dll", "examples/tollgate.json", "translations/qtbase_de.qm"})
        QVERIFY2(program.exists(QLatin1String(file)), file);
    // Nothing the app reads first: the user's own tollgate.json decides.
    QVERIFY(!program.exists(QStringLiteral("tollgate.json")));
    // ProgramData holds the Start menu shared by all users of the Windows machine, so the shortcut
    // is looked for there and not in the user's profile.
    QVERIFY(QFile::exists(m_prefixDir.filePath(
        QStringLiteral("prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/"
                       "Tollgate.lnk"))));
}

void TestWineInstall::startsAtTheLoginWindow()
{
    const QString folder = localAppData() + QStringLiteral("/tollgate");
    QVERIFY2(QDir().mkpath(folder), qPrintable(folder));
    QFile config(folder + QStringLiteral("/tollgate.json"));
    QVERIFY(config.open(QIODevice::WriteOnly));
    config.write(
        QJsonDocument(QJsonObject{{QStringLiteral("firebase"),
                                   QJsonObject{{QStringLiteral("apiKey"), m_emulator.apiKey()},
                                               {QStringLiteral("projectId"),
                                                QLatin1String(EmulatorProcess::ProjectId)},
                                               {QStringLiteral("databaseURL"),
                                                QStringLiteral("https://tollgate-test-default-rtdb."
                                                               "firebaseio.com")}}},
                                  {QStringLiteral("emulatorHost"),
                                   QStringLiteral("127.0.0.1:%1").arg(m_emulator.port())},
                                  {QStringLiteral("administratorAccounts"),
                                   QJsonArray{QLatin1String(EmulatorProcess::AdminEmail)}}})
            .toJson());
    // Closing writes out what is still buffered; the app is another process and has to find the
    // whole file when it starts.
    config.close();

    m_app = std::make_unique<AppProcess>(QStringLiteral("tollgate"));
    QElapsedTimer clock;
    clock.start();
    STEP(startApp(m_app.get(), {}));
    // The splash first, then the login window.
    STEP(m_driver.await(m_app.get(), QStringLiteral("focus splash"), 0));
    // Starting from 0 takes in the trace from its beginning, so a line that came before this call
    // counts as well.
    STEP(m_driver.await(m_app.get(), QStringLiteral("screen Login:.*"), 0));
    qInfo("from the start under Wine to the login window: %lld ms", clock.elapsed());
    // Follows from the empty language given to startApp(), which makes the locale en_US.UTF-8.
    STEP(m_driver.await(m_app.get(), QStringLiteral("language en"), 0));
    // Wine's network list would hold the program's start for good.
    STEP(m_driver.await(m_app.get(), QStringLiteral("reachability not followed"), 0));
    // This also gives the window the keyboard focus, which the typing in the next slot depends on.
    STEP(findWindow(m_app.get()));
    shoot(QStringLiteral("login"));
}

void TestWineInstall::administratorSignsInAndAddsCharge()
{
    AppProcess *app = m_app.get();
    // The mark is taken before the action: a line awaited from here cannot be one that an earlier
    // step left in the trace, and a quick answer is not missed.
    qsizetype from = app->mark();
    // The login window opens with the cursor in the e-mail field; the mouse moves it to the
    // password and presses the button.
    STEP(app->latest(QStringLiteral("focus emailField")));
    STEP(m_driver.type(QLatin1String(EmulatorProcess::AdminEmail)));
    STEP(m_driver.clickControl(app, QStringLiteral("Login"), QStringLiteral("passwordField")));
    // Keys go to whatever has the focus, so typing before this line could put the password into
    // the e-mail field.
    STEP(m_driver.await(app, QStringLiteral("focus passwordField"), from));
    STEP(m_driver.type(m_emulator.adminPassword()));
    from = app->mark();
    STEP(m_driver.clickControl(app, QStringLiteral("Login"), QStringLiteral("adminLoginButton")));
    STEP(m_driver.await(app, QStringLiteral("screen AdminPage:.*"), from));
    shoot(QStringLiteral("admin-menu"));

    from = app->mark();
    STEP(
        m_driver.clickControl(app, QStringLiteral("AdminPage"), QStringLiteral("addTollGateTile")));
    STEP(m_driver.await(app, QStringLiteral("screen TollDetails:.*"), from));
    // The page can be on screen before its first field has the cursor, so the focus is awaited
    // separately before typing.
    STEP(m_driver.await(app, QStringLiteral("focus cityField"), from));
    STEP(m_driver.type(City));
    // From here the form is walked by Tab in its focus order: city, location, price, car, truck,
    // submit. A change to that order in the app has to be followed here.
    STEP(m_driver.press(app, QStringLiteral("Tab"), QStringLiteral("locationField")));
    STEP(m_driver.type(Location));
    STEP(m_driver.press(app, QStringLiteral("Tab"), QStringLiteral("priceField")));
    STEP(m_driver.type(Price));
    STEP(m_driver.press(app, QStringLiteral("Tab"), QStringLiteral("carButton")));
    // Space picks the button that has the focus, the one for cars. The truck button is then passed
    // with Tab but not pressed, so the charge must come out as "car".
    STEP(m_driver.key(QStringLiteral("space")));
    STEP(m_driver.press(app, QStringLiteral("Tab"), QStringLiteral("truckButton")));
    STEP(m_driver.press(app, QStringLiteral("Tab"), QStringLiteral("submitButton")));
    from = app->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    // The key of the new charge is not known beforehand; the pattern asks for 16 digits, and the
    // matching trace line supplies the key.
    const auto write =
        m_driver.await(app, QStringLiteral("write set /TollGatePrice/(\\d{16})"), from);
    STEP(write);
    // Takes what follows the last slash: "write set /TollGatePrice/1234567890123456" gives
    // "1234567890123456".
    const QString key = write->text.section(QLatin1Char('/'), -1);
    STEP(m_driver.await(app, QStringLiteral("screen AdminPage:.*"), from));

    // The database holds the charge, as the app sent it.
    const QString token =
        m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                       QLatin1String(EmulatorProcess::AdminEmail), m_emulator.adminPassword());
    // Reads the charge over HTTP with a token of the test's own, so the check does not rest on
    // what the app says it wrote.
    const TestHttp::Reply reply = m_http.get(
        m_emulator.baseUrl() + QStringLiteral("/TollGatePrice/%1.json?auth=").arg(key) + token);
    QCOMPARE(reply.status, 200);
    // Anything but a JSON object turns into an empty one here, and the comparisons below then fail
    // on empty strings.
    const QJsonObject charge = reply.json().toObject();
    QCOMPARE(charge.value(QStringLiteral("city")).toString(), City);
    QCOMPARE(charge.value(QStringLiteral("location")).toString(), Location);
    QCOMPARE(charge.value(QStringLiteral("price")).toString(), Price);
    QCOMPARE(charge.value(QStringLiteral("vehicle")).toString(), QStringLiteral("car"));

    // The list of charges, showing it.
    from = app->mark();
    STEP(m_driver.clickControl(app, QStringLiteral("AdminPage"),
                               QStringLiteral("viewTollGateTile")));
    // The line has to contain the new key, so a list that was shown without the new charge does
    // not pass.
    STEP(m_driver.await(
        app, QStringLiteral("rows .*") + QRegularExpression::escape(key) + QStringLiteral(".*"),
        from));
    // The picture once the list is live and the page has settled, and Wine has had a moment to
    // paint it.
    STEP(m_driver.await(app, QStringLiteral("connection DeleteToolGate Live"), from));
    STEP(m_driver.await(app, QStringLiteral("screen DeleteToolGate:.*"), from));
    QTest::qWait(500);
    shoot(QStringLiteral("admin-list"));
}

void TestWineInstall::speaksGermanToAGermanUser()
{
    // The first program has to be gone before the second starts: findWindow() looks for a window
    // by its title, which both would carry.
    m_app->stop();
    m_app = std::make_unique<AppProcess>(QStringLiteral("tollgate-de"));
    // The locale is the only thing that differs from the first start; prefix and tollgate.json are
    // the same.
    STEP(startApp(m_app.get(), QStringLiteral("de_DE.UTF-8")));
    STEP(m_driver.await(m_app.get(), QStringLiteral("language de"), 0));
    STEP(m_driver.await(m_app.get(), QStringLiteral("screen Login:.*"), 0));
    STEP(findWindow(m_app.get()));
    shoot(QStringLiteral("login-german"));
    // Windows does not let a running program's file be deleted, and the next slot uninstalls it.
    m_app->stop();
}

void TestWineInstall::uninstallLeavesNoProgramFiles()
{
    const QString userConfig = localAppData() + QStringLiteral("/tollgate/tollgate.json");
    // Makes sure the file is there before the uninstall; without this, a failure of the last check
    // could not be blamed on the uninstaller.
    QVERIFY(QFile::exists(userConfig));
    STEP(runWine({programFolder() + QStringLiteral("/uninstall.exe"), QStringLiteral("/S")}, 120s));
    // The uninstaller runs as a copy of itself, which the wait on the Wine server covers.
    QVERIFY2(!QFileInfo::exists(programFolder()),
             qPrintable(QDir(programFolder())
                            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
                            .join(QLatin1Char(' '))));
    QVERIFY(!QFile::exists(m_prefixDir.filePath(
        QStringLiteral("prefix/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/"
                       "Tollgate.lnk"))));
    // The user's configuration stays.
    QVERIFY(QFile::exists(userConfig));
}

bool TestWineInstall::startApp(AppProcess *app, const QString &language)
{
    // Drive C: is the prefix's drive_c folder, so this is the program in programFolder() under its
    // Windows name.
    if (!app->start(QStringLiteral("wine"), wineEnvironment(language),
                    {QStringLiteral("C:\\Program Files\\Tollgate\\tollgate.exe")})) {
        m_why = app->failure();
        return false;
    }
    return true;
}

// Wine's X window for the program's main window, named by its title.
bool TestWineInstall::findWindow(AppProcess *app)
{
    // Waits until the program itself reports a shown window before searching X for it. On failure
    // m_why is left alone, so STEP shows the driver's reason.
    if (!m_driver.await(app, QStringLiteral("window \\d+ shown"), 0))
        return false;
    QProcess search;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // xdotool has to search the display of the test's own X server, not one inherited from the
    // session.
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    search.setProcessEnvironment(environment);
    // With --sync, xdotool waits for a match to appear, and the 30 seconds below bound that wait.
    // The anchors ask for the exact title, so a window whose title merely contains Tollgate is not
    // taken.
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--sync"),
                  QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                  QStringLiteral("^Tollgate$")});
    if (!search.waitForFinished(30000) || search.exitCode() != 0) {
        search.kill();
        m_why = QStringLiteral("no visible X window named Tollgate");
        return false;
    }
    // xdotool prints one window ID per line; "4194307\n4194310\n" gives "4194307".
    const QString window =
        QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n')).first();
    m_driver.adopt(app, window);
    const qsizetype from = app->mark();
    if (!m_input.focusWindow(window)) {
        m_why = m_input.error();
        return false;
    }
    // A window that was already active may bring no new line after the mark, so an earlier one in
    // the trace is accepted as well.
    return bool(m_driver.await(app, QStringLiteral("window active"), from)) ||
           bool(app->latest(QStringLiteral("window active")));
}

// Window 0 stands for the whole screen, so the picture shows whatever is on the X server, not just
// the app. A picture that cannot be taken or saved gives a warning and does not fail the test.
void TestWineInstall::shoot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    const QString file = QDir(outputFolder()).filePath(name + QStringLiteral(".png"));
    if (!screen || !screen->grabWindow(0).save(file))
        qWarning("screenshot %s not saved", qPrintable(file));
}

int main(int argc, char *argv[])
{
    // The test object is built inside the callback because it needs the display's name, and it is
    // destroyed before the callback returns, taking the app, the emulator object and the prefix
    // with it. The result of qExec(), which is not 0 when a test failed, is handed back to
    // runTest().
    return XvfbServer::runTest(argc, argv, ScreenSize, outputFolder(), [&](const QString &display) {
        TestWineInstall test(display);
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_wineinstall.moc"
