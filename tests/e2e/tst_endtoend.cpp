/*
 * Tells one story in test slots that build on each other, run by Qt Test in the order of their
 * declaration. State passes on in members such as m_chargeKey, in what the two windows show and in
 * the emulator's data, so the slots cannot be reordered freely. The usual step marks a trace,
 * acts, and waits for lines from that mark on. When a slot's own checks fail, cleanup() sets
 * m_broken and init() skips the rest. main() obtains the display first and builds the test on it.
 */
#include "appdriver.h"
#include "appprocess.h"
#include "emulatorprocess.h"
#include "testconfig.h"
#include "testhttp.h"
#include "xvfbserver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPixmap>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Two people at two tollgate windows on one X display, driven through the keyboard and the mouse
// as they would drive them: an administrator and a customer, against one emulator. Every step
// waits for what the windows' traces say happened, never for time to pass; a screenshot of the
// whole display follows each step, into the output folder.

using namespace std::chrono_literals;

// A step of the story: the driver says what went wrong.
#define STEP(done) QVERIFY2((done), qPrintable(m_driver.why()))

namespace {

// The limit of one wait, not of a slot or of the whole run.
constexpr auto StepTimeout = 20s;

// Room for the two windows (1000 x 700 each) side by side.
const QSize ScreenSize(2050, 720);
const QPoint AdminWindowAt(0, 0);
// The first window ends at 1000, which leaves a gap of 40; this one ends at 2040, inside the
// screen's 2050.
const QPoint CustomerWindowAt(1040, 0);

const QString CustomerEmail = QStringLiteral("driver@example.com");
const QString CustomerPassword = QStringLiteral("Drive2Work");
const QString City = QStringLiteral("Springfield");
const QString CitySearch = QStringLiteral("RINGF"); // a part of the city, in other letter case
const QString Location = QStringLiteral("North Gate");
// Prices are text, as the stored record holds them.
const QString Price = QStringLiteral("12");
const QString EditedPrice = QStringLiteral("15");
const QString Company = QStringLiteral("Volvo");
const QString Model = QStringLiteral("FH16");
const QString Plate = QStringLiteral("TG4711");
// Taken from the middle of TG4711 and in small letters, so the search has to match inside the
// plate and ignore case.
const QString PlateSearch = QStringLiteral("g47");

QString outputFolder()
{
    const QString folder = qEnvironmentVariable("TOLLGATE_E2E_OUTPUT");
    // An unset and an empty variable both give e2e-output, made absolute from the current folder.
    return QDir(folder.isEmpty() ? QStringLiteral("e2e-output") : folder).absolutePath();
}

QString escaped(const QString &text)
{
    // Rows contain braces, which have a meaning of their own in the patterns that await() takes.
    return QRegularExpression::escape(text);
}

// A toll-gate charge as the customer's look-up shows it in its rows line.
QString chargeRow(const QString &key, const QString &price, const QString &vehicle)
{
    // Key K with price 12 and a car gives K{city=Springfield, location=North Gate, price=12,
    // vehicle=car}.
    return QStringLiteral("%1{city=%2, location=%3, price=%4, vehicle=%5}")
        .arg(key, City, Location, price, vehicle);
}

// The same as the administrator's list shows it, which reads the id as well.
QString adminChargeRow(const QString &key, const QString &price, const QString &vehicle)
{
    // %1 stands twice: the key is expected both in front of the row and as its id.
    return QStringLiteral("%1{city=%2, location=%3, id=%1, price=%4, vehicle=%5}")
        .arg(key, City, Location, price, vehicle);
}

} // namespace

// Qt Test calls initTestCase() once, init() and cleanup() around every story slot, and
// cleanupTestCase() at the end.
class TestEndToEnd final : public QObject {
    Q_OBJECT

public:
    explicit TestEndToEnd(const QString &display)
        : m_driver(display, StepTimeout)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    // From here on the order is the story: a slot starts from the screens, focus and data that the
    // ones before it left.
    void administratorSignsIn();
    void administratorCreatesCustomerAccount();
    void administratorAddsCharge();
    void customerFindsChargeByPartOfCity();
    void customerListFollowsEdit();
    void customerListFollowsRemoval();
    void customerLookUpSurvivesABackendRestart();
    void customerRegistersVehicleAndFindsIt();
    void backendHoldsWhatWasDone();

private:
    bool startApp(AppProcess *app, const QPoint &windowAt);
    void reportFollowTime(const AppProcess::Line &write, const AppProcess::Line &shown);
    void shoot(const QString &name);
    QJsonValue databaseValue(const QString &path);
    bool setDatabaseValue(const QString &path, const QJsonValue &value);

    AppDriver m_driver;
    EmulatorProcess m_emulator;
    TestHttp m_http;
    // Declared before the two programs, so it is destroyed after them: its folder holds the
    // executable they run from.
    QTemporaryDir m_appDir;
    // Both stay null until initTestCase() has got as far as making them.
    std::unique_ptr<AppProcess> m_admin;
    std::unique_ptr<AppProcess> m_customer;
    // Read from the trace in administratorAddsCharge(); the slots for finding, editing and
    // removing the charge build their patterns from it.
    QString m_chargeKey;
    int m_shots = 0;
    // Never reset, so one failed step skips all that follow.
    bool m_broken = false;
};

void TestEndToEnd::initTestCase()
{
    const QDir output(outputFolder());
    // The numbered names may differ from run to run, so pictures left over would mix with the new
    // ones.
    for (const QString &old : output.entryList({QStringLiteral("*.png"), QStringLiteral("*.log")}))
        QFile::remove(output.filePath(old));
    qInfo("screenshots and logs go to %s", qPrintable(output.path()));

    QVERIFY(m_emulator.start());
    // Needed for signing in on the screen and for every database request, so a missing one is
    // reported here rather than as a failed login.
    QVERIFY(!m_emulator.adminPassword().isEmpty());

    // The app reads tollgate.json next to itself: a copy of the program gets one that points at
    // this test's emulator.
    QVERIFY(m_appDir.isValid());
    const QString program = m_appDir.filePath(QStringLiteral("tollgate"));
    // The program is expected in the folder that holds the emulator's binary.
    QVERIFY(QFile::copy(
        QFileInfo(EmulatorProcess::binary()).dir().filePath(QStringLiteral("tollgate")), program));
    // Has to be in place before the programs start.
    QVERIFY(TestConfig::write(m_appDir.path(), TestConfig::hostOf(m_emulator)));

    m_admin = std::make_unique<AppProcess>(QStringLiteral("admin"));
    m_customer = std::make_unique<AppProcess>(QStringLiteral("customer"));
    // start() returns only once the window has been shown and moved, so the two programs come up
    // one after the other.
    STEP(startApp(m_admin.get(), AdminWindowAt));
    STEP(startApp(m_customer.get(), CustomerWindowAt));
    // The splash, then the login screen.
    STEP(m_driver.awaitScreen(m_admin.get(), QStringLiteral("Login"), 0));
    // Searched from 0, since a login screen may have appeared while the other steps of the start
    // were under way.
    STEP(m_driver.awaitScreen(m_customer.get(), QStringLiteral("Login"), 0));
    shoot(QStringLiteral("login"));
}

void TestEndToEnd::init()
{
    // Without this, every later slot would wait out its time limit for screens that cannot come,
    // and bury the first failure.
    if (m_broken)
        QSKIP("an earlier step failed");
}

void TestEndToEnd::cleanup()
{
    // A crash or a sanitizer report fails the step even if every wait in it was met.
    for (const AppProcess *app : {m_admin.get(), m_customer.get()})
        QVERIFY2(app->failure().isEmpty(), qPrintable(app->failure()));
    if (QTest::currentTestFailed()) {
        m_broken = true;
        shoot(QStringLiteral("failed"));
    }
}

void TestEndToEnd::cleanupTestCase()
{
    for (AppProcess *app : {m_admin.get(), m_customer.get()}) {
        // This slot also runs after a failed initTestCase(), when a program may not have been
        // made.
        if (!app)
            continue;
        // Stopped before the log is written, so that the log includes what the program says while
        // it ends.
        app->stop();
        QFile log(QDir(outputFolder()).filePath(app->name() + QStringLiteral(".log")));
        if (log.open(QIODevice::WriteOnly))
            log.write(app->output());
    }
}

void TestEndToEnd::administratorSignsIn()
{
    AppProcess *admin = m_admin.get();
    // Marked before activate(), so the focus line counts whether it comes before or after "window
    // active".
    const qsizetype from = admin->mark();
    STEP(m_driver.activate(admin));
    STEP(m_driver.await(admin, QStringLiteral("focus emailField"), from));
    STEP(m_driver.type(QLatin1String(EmulatorProcess::AdminEmail)));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("passwordField")));
    STEP(m_driver.type(m_emulator.adminPassword()));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("userLoginButton")));
    // The way to the administrator's button leads past the customer's, so this checks the Tab
    // order too.
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("adminLoginButton")));
    // A fresh mark right before the key, so only a screen that the key brings up can count.
    const qsizetype pressed = admin->mark();
    // key() and not press(), because the button leads to another screen and not to a named focus.
    STEP(m_driver.key(QStringLiteral("space")));
    STEP(m_driver.awaitScreen(admin, QStringLiteral("AdminPage"), pressed));
    shoot(QStringLiteral("admin-signed-in"));
}

void TestEndToEnd::administratorCreatesCustomerAccount()
{
    AppProcess *admin = m_admin.get();
    const qsizetype from = admin->mark();
    STEP(m_driver.clickControl(admin, QStringLiteral("AdminPage"),
                               QStringLiteral("createUsersTile")));
    STEP(m_driver.awaitScreen(admin, QStringLiteral("RegisteredCust"), from));
    STEP(m_driver.await(admin, QStringLiteral("focus emailField"), from));
    STEP(m_driver.type(CustomerEmail));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("passwordField")));
    STEP(m_driver.type(CustomerPassword));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("confirmPasswordField")));
    STEP(m_driver.type(CustomerPassword));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("submitButton")));
    shoot(QStringLiteral("admin-account-form"));
    const qsizetype pressed = admin->mark();
    // The button is worked with Return here and with space at sign-in, which covers both keys.
    STEP(m_driver.key(QStringLiteral("Return")));
    // Back on the menu, with the focus where it was.
    STEP(m_driver.awaitScreen(admin, QStringLiteral("AdminPage"), pressed));
    // administratorAddsCharge() begins with a Tab from this tile.
    STEP(m_driver.await(admin, QStringLiteral("focus createUsersTile"), pressed));
    shoot(QStringLiteral("admin-account-created"));
}

void TestEndToEnd::administratorAddsCharge()
{
    AppProcess *admin = m_admin.get();
    // Depends on the focus that the account step left on createUsersTile.
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("addTollGateTile")));
    qsizetype from = admin->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    STEP(m_driver.awaitScreen(admin, QStringLiteral("TollDetails"), from));
    STEP(m_driver.await(admin, QStringLiteral("focus cityField"), from));
    STEP(m_driver.type(City));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("locationField")));
    STEP(m_driver.type(Location));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("priceField")));
    STEP(m_driver.type(Price));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("carButton")));
    // Chooses the car. The next Tab only passes truckButton and must not choose it, as the stored
    // record is expected to say car.
    STEP(m_driver.key(QStringLiteral("space")));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("truckButton")));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("submitButton")));
    shoot(QStringLiteral("admin-charge-form"));

    from = admin->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    const auto write =
        m_driver.await(admin, QStringLiteral("write set /TollGatePrice/(\\d{16})"), from);
    // Must come before write is dereferenced: a missing line leaves the optional empty.
    STEP(write);
    // The key is made by the program, so it is cut from the path: "write set
    // /TollGatePrice/1765000000000042" gives 1765000000000042.
    m_chargeKey = write->text.section(QLatin1Char('/'), -1);
    STEP(m_driver.awaitScreen(admin, QStringLiteral("AdminPage"), from));
    shoot(QStringLiteral("admin-charge-added"));

    // Read from the emulator over HTTP, so the check does not rest on the program's own trace.
    const QJsonObject stored =
        databaseValue(QStringLiteral("TollGatePrice/") + m_chargeKey).toObject();
    const QJsonObject expected{{QStringLiteral("id"), m_chargeKey},
                               {QStringLiteral("city"), City},
                               {QStringLiteral("location"), Location},
                               {QStringLiteral("vehicle"), QStringLiteral("car")},
                               {QStringLiteral("price"), Price}};
    // Compares whole objects: a missing, extra or differing member fails, while the order of
    // members does not matter.
    QCOMPARE(stored, expected);
}

void TestEndToEnd::customerFindsChargeByPartOfCity()
{
    AppProcess *customer = m_customer.get();
    qsizetype from = customer->mark();
    // The first time the customer's window gets the keyboard; until now all keys went to the
    // administrator's.
    STEP(m_driver.activate(customer));
    STEP(m_driver.await(customer, QStringLiteral("focus emailField"), from));
    STEP(m_driver.type(CustomerEmail));
    STEP(m_driver.press(customer, QStringLiteral("Tab"), QStringLiteral("passwordField")));
    STEP(m_driver.type(CustomerPassword));
    STEP(m_driver.press(customer, QStringLiteral("Tab"), QStringLiteral("userLoginButton")));
    from = customer->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    STEP(m_driver.awaitScreen(customer, QStringLiteral("HomePage"), from));
    shoot(QStringLiteral("customer-signed-in"));

    from = customer->mark();
    STEP(m_driver.clickControl(customer, QStringLiteral("HomePage"),
                               QStringLiteral("viewChargesTile")));
    STEP(m_driver.awaitScreen(customer, QStringLiteral("viewcharges"), from));
    STEP(m_driver.await(customer, QStringLiteral("focus searchField"), from));
    // Blank until something is typed.
    const auto blank = customer->latest(QStringLiteral("rows viewcharges .*"));
    QVERIFY2(blank, "no rows line of viewcharges");
    // The charge is already stored, so zero rows here means that an empty search lists nothing,
    // not that there is nothing to list.
    QCOMPARE(blank->text, QStringLiteral("rows viewcharges 0: "));

    from = customer->mark();
    STEP(m_driver.type(CitySearch));
    // Typing sends one key at a time, and the list may change with each; lines that do not match
    // yet are passed over.
    STEP(m_driver.await(customer,
                        QStringLiteral("rows viewcharges 1: ") +
                            escaped(chargeRow(m_chargeKey, Price, QStringLiteral("car"))),
                        from));
    shoot(QStringLiteral("customer-finds-charge"));
}

void TestEndToEnd::customerListFollowsEdit()
{
    AppProcess *admin = m_admin.get();
    AppProcess *customer = m_customer.get();
    qsizetype from = admin->mark();
    STEP(m_driver.activate(admin));
    STEP(m_driver.clickControl(admin, QStringLiteral("AdminPage"),
                               QStringLiteral("viewTollGateTile")));
    STEP(m_driver.awaitScreen(admin, QStringLiteral("DeleteToolGate"), from));
    STEP(m_driver.await(admin, QStringLiteral("focus searchField"), from));
    // This list is full without a search, unlike the customer's.
    STEP(m_driver.await(admin,
                        QStringLiteral("rows DeleteToolGate 1: ") +
                            escaped(adminChargeRow(m_chargeKey, Price, QStringLiteral("car"))),
                        from));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("recordList")));
    shoot(QStringLiteral("admin-list"));

    from = admin->mark();
    // There is one row only, so Return on the list can open no charge but the one added before.
    STEP(m_driver.key(QStringLiteral("Return")));
    STEP(m_driver.awaitScreen(admin, QStringLiteral("TollEdit"), from));
    STEP(m_driver.await(admin, QStringLiteral("focus cityField"), from));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("locationField")));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("priceField")));
    // Selects the old price, so that typing replaces 12 instead of adding to it.
    STEP(m_driver.key(QStringLiteral("ctrl+a")));
    STEP(m_driver.type(EditedPrice));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("carButton")));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("truckButton")));
    // Space on truckButton has to replace the choice of car; the rows awaited below say truck.
    STEP(m_driver.key(QStringLiteral("space")));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("submitButton")));
    shoot(QStringLiteral("admin-edit-form"));

    from = admin->mark();
    // Each program's trace has its own indexes, so each needs a mark, and both are taken before
    // the key that saves.
    const qsizetype customerFrom = customer->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    const auto write =
        m_driver.await(admin, QStringLiteral("write update /TollGatePrice/") + m_chargeKey, from);
    STEP(write);
    // The customer's window gets no input in this step. Its search still reads RINGF, and the row
    // has to change by itself.
    const auto shown =
        m_driver.await(customer,
                       QStringLiteral("rows viewcharges 1: ") +
                           escaped(chargeRow(m_chargeKey, EditedPrice, QStringLiteral("truck"))),
                       customerFrom);
    STEP(shown);
    reportFollowTime(*write, *shown);
    // Saving leads back to the list, which must show the new values as well.
    STEP(m_driver.awaitScreen(admin, QStringLiteral("DeleteToolGate"), from));
    STEP(m_driver.await(
        admin,
        QStringLiteral("rows DeleteToolGate 1: ") +
            escaped(adminChargeRow(m_chargeKey, EditedPrice, QStringLiteral("truck"))),
        from));
    shoot(QStringLiteral("customer-follows-edit"));
}

void TestEndToEnd::customerListFollowsRemoval()
{
    AppProcess *admin = m_admin.get();
    AppProcess *customer = m_customer.get();
    const auto focus = admin->latest(QStringLiteral("focus .*"));
    QVERIFY2(focus, "no focus line");
    // Coming back from the form has put the focus in the search field, and the Tab below counts on
    // starting there.
    QCOMPARE(focus->text, QStringLiteral("focus searchField"));
    STEP(m_driver.press(admin, QStringLiteral("Tab"), QStringLiteral("recordList")));

    const qsizetype from = admin->mark();
    const qsizetype customerFrom = customer->mark();
    STEP(m_driver.key(QStringLiteral("Delete")));
    const auto write =
        m_driver.await(admin, QStringLiteral("write remove /TollGatePrice/") + m_chargeKey, from);
    STEP(write);
    // Patterns match whole lines, so this one accepts only a list with nothing after the colon.
    const auto shown =
        m_driver.await(customer, QStringLiteral("rows viewcharges 0: "), customerFrom);
    STEP(shown);
    reportFollowTime(*write, *shown);
    STEP(m_driver.await(admin, QStringLiteral("rows DeleteToolGate 0: "), from));
    shoot(QStringLiteral("customer-follows-removal"));
}

void TestEndToEnd::customerLookUpSurvivesABackendRestart()
{
    AppProcess *customer = m_customer.get();
    const qsizetype from = customer->mark();
    // Kept so that the new emulator can take the address that the running programs already have in
    // tollgate.json.
    const quint16 port = m_emulator.port();
    m_emulator.kill();
    // The look-up has to notice the loss by itself: nobody touches the window.
    STEP(m_driver.await(customer, QStringLiteral("connection viewcharges Reconnecting"), from));
    shoot(QStringLiteral("customer-offline"));

    // Back on its address; the administrator adds a charge before the look-up has caught up.
    QVERIFY(m_emulator.start({QStringLiteral("--port"), QString::number(port)}));
    // Fixed rather than read from a trace, but with 16 digits like the keys the program makes.
    const QString key = QStringLiteral("1765000000000042");
    const QString price = QStringLiteral("9");
    // Written over HTTP, without the administrator's window. The city is the same as before, so
    // the search still standing in the customer's window finds the charge.
    QVERIFY(setDatabaseValue(QStringLiteral("TollGatePrice/") + key,
                             QJsonObject{{QStringLiteral("id"), key},
                                         {QStringLiteral("city"), City},
                                         {QStringLiteral("location"), Location},
                                         {QStringLiteral("price"), price},
                                         {QStringLiteral("vehicle"), QStringLiteral("car")}}));
    STEP(m_driver.await(customer, QStringLiteral("connection viewcharges Live"), from));
    // This wait starts again from the same mark, so the rows may come before or after the Live
    // line.
    STEP(m_driver.await(customer,
                        QStringLiteral("rows viewcharges 1: ") +
                            escaped(chargeRow(key, price, QStringLiteral("car"))),
                        from));
    shoot(QStringLiteral("customer-back-online"));

    const qsizetype removed = customer->mark();
    // Writing null removes the charge, and backendHoldsWhatWasDone() counts on finding none.
    QVERIFY(setDatabaseValue(QStringLiteral("TollGatePrice/") + key, QJsonValue::Null));
    STEP(m_driver.await(customer, QStringLiteral("rows viewcharges 0: "), removed));
}

void TestEndToEnd::customerRegistersVehicleAndFindsIt()
{
    AppProcess *customer = m_customer.get();
    qsizetype from = customer->mark();
    // The administrator's window has had the keyboard since customerListFollowsEdit(), and keys go
    // to whichever window has it.
    STEP(m_driver.activate(customer));
    STEP(m_driver.clickControl(customer, QStringLiteral("viewcharges"),
                               QStringLiteral("backButton")));
    // The menu as it was left, the focus on the tile that opened the look-up.
    STEP(m_driver.awaitScreen(customer, QStringLiteral("HomePage"), from));
    STEP(m_driver.await(customer, QStringLiteral("focus viewChargesTile"), from));
    // Two steps backwards through the menu: from viewChargesTile over registeredVehiclesTile to
    // registerVehicleTile.
    STEP(m_driver.press(customer, QStringLiteral("shift+Tab"),
                        QStringLiteral("registeredVehiclesTile")));
    STEP(m_driver.press(customer, QStringLiteral("shift+Tab"),
                        QStringLiteral("registerVehicleTile")));

    from = customer->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    STEP(m_driver.awaitScreen(customer, QStringLiteral("RegisterVehicle"), from));
    STEP(m_driver.await(customer, QStringLiteral("focus companyField"), from));
    STEP(m_driver.type(Company));
    STEP(m_driver.press(customer, QStringLiteral("Tab"), QStringLiteral("modelField")));
    STEP(m_driver.type(Model));
    STEP(m_driver.press(customer, QStringLiteral("Tab"), QStringLiteral("plateField")));
    STEP(m_driver.type(Plate));
    STEP(m_driver.press(customer, QStringLiteral("Tab"), QStringLiteral("submitButton")));
    shoot(QStringLiteral("customer-vehicle-form"));

    from = customer->mark();
    STEP(m_driver.key(QStringLiteral("space")));
    // Vehicles are stored under their plate, here /VehicleInfo/TG4711, not under a 16 digit key.
    STEP(m_driver.await(customer, QStringLiteral("write set /VehicleInfo/") + Plate, from));
    STEP(m_driver.awaitScreen(customer, QStringLiteral("HomePage"), from));
    // The focus is back on the tile that opened the form, so a single Tab reaches the list of
    // vehicles.
    STEP(m_driver.await(customer, QStringLiteral("focus registerVehicleTile"), from));
    STEP(m_driver.press(customer, QStringLiteral("Tab"), QStringLiteral("registeredVehiclesTile")));

    from = customer->mark();
    STEP(m_driver.key(QStringLiteral("Return")));
    STEP(m_driver.awaitScreen(customer, QStringLiteral("registeredvehicle"), from));
    STEP(m_driver.await(customer, QStringLiteral("focus searchField"), from));
    STEP(m_driver.type(PlateSearch));
    // The plate is both the key and the noplate field, so %1 stands twice in the expected row.
    STEP(m_driver.await(
        customer,
        QStringLiteral("rows registeredvehicle 1: ") +
            escaped(
                QStringLiteral("%1{company=%2, model=%3, noplate=%1}").arg(Plate, Company, Model)),
        from));
    shoot(QStringLiteral("customer-finds-vehicle"));
}

void TestEndToEnd::backendHoldsWhatWasDone()
{
    // One charge was removed in the administrator's window and the other over HTTP; a path with
    // nothing below it reads as null.
    QCOMPARE(databaseValue(QStringLiteral("TollGatePrice")), QJsonValue(QJsonValue::Null));
    const QJsonObject vehicles{{Plate, QJsonObject{{QStringLiteral("company"), Company},
                                                   {QStringLiteral("model"), Model},
                                                   {QStringLiteral("noplate"), Plate}}}};
    // The whole branch is compared, so a second vehicle or an extra member would fail too.
    QCOMPARE(databaseValue(QStringLiteral("VehicleInfo")), QJsonValue(vehicles));
    // The account the administrator made signs in with the password typed for it.
    const TestHttp::Reply signIn =
        m_http.signIn(m_emulator.baseUrl(), m_emulator.apiKey(), CustomerEmail, CustomerPassword);
    // The account was made before the emulator was killed, so this also shows that it outlived the
    // restart.
    QCOMPARE(signIn.status, 200);
}

bool TestEndToEnd::startApp(AppProcess *app, const QPoint &windowAt)
{
    // Both windows run the same copy, and so read the same tollgate.json.
    return m_driver.start(app, m_appDir.filePath(QStringLiteral("tollgate")), windowAt);
}

// How soon the other window followed is only told: the wait for it has no limit but the
// step's, and bench_backend measures the latency.
void TestEndToEnd::reportFollowTime(const AppProcess::Line &write, const AppProcess::Line &shown)
{
    // Both stamps come from the system's monotonic clock, so times from two processes can be
    // subtracted: 12.500 and 12.620 give 0.120 s.
    qInfo("the customer's list followed the write after %.3f s", shown.at - write.at);
}

void TestEndToEnd::shoot(const QString &name)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    // The counter goes up with every shot, saved or not, and two digits keep the files in story
    // order: 01-login.png comes first.
    const QString file =
        QDir(outputFolder())
            .filePath(
                QStringLiteral("%1-%2.png").arg(++m_shots, 2, 10, QLatin1Char('0')).arg(name));
    // Window 0 stands for the whole screen, so both windows are in the picture. One that cannot be
    // saved only gives a warning and does not fail the step.
    if (!screen || !screen->grabWindow(0).save(file))
        qWarning("screenshot %s not saved", qPrintable(file));
}

QJsonValue TestEndToEnd::databaseValue(const QString &path)
{
    // Signs in anew on every call, so no token has to last across the emulator's restart.
    const QString token =
        m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                       QLatin1String(EmulatorProcess::AdminEmail), m_emulator.adminPassword());
    // path comes without a leading slash: TollGatePrice becomes /TollGatePrice.json below the base
    // address.
    const TestHttp::Reply reply = m_http.get(m_emulator.baseUrl() + QLatin1Char('/') + path +
                                             QStringLiteral(".json?auth=") + token);
    // Only warns; the caller's comparison decides whether the step fails.
    if (reply.status != 200)
        qWarning("GET %s: status %d", qPrintable(path), reply.status);
    return reply.json();
}

bool TestEndToEnd::setDatabaseValue(const QString &path, const QJsonValue &value)
{
    const QString token =
        m_http.idToken(m_emulator.baseUrl(), m_emulator.apiKey(),
                       QLatin1String(EmulatorProcess::AdminEmail), m_emulator.adminPassword());
    // QJsonDocument cannot hold a bare null, so that is written by hand. Anything else has to be
    // an object: toObject() would turn a number or a text into an empty one.
    const QByteArray body =
        value.isNull() ? QByteArrayLiteral("null") : QJsonDocument(value.toObject()).toJson();
    const TestHttp::Reply reply = m_http.request("PUT",
                                                 m_emulator.baseUrl() + QLatin1Char('/') + path +
                                                     QStringLiteral(".json?auth=") + token,
                                                 body);
    if (reply.status != 200)
        qWarning("PUT %s: status %d", qPrintable(path), reply.status);
    return reply.status == 200;
}

int main(int argc, char *argv[])
{
    // The test is built inside the callback because its driver needs the display's name from the
    // start, and that is known only here. The callback returns what qExec() returns, which is 0
    // when nothing failed.
    return XvfbServer::runTest(argc, argv, ScreenSize, outputFolder(), [&](const QString &display) {
        TestEndToEnd test(display);
        return QTest::qExec(&test, argc, argv);
    });
}

#include "tst_endtoend.moc"
