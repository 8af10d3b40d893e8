/*
 * Drives the app's screens with simulated key presses and checks where the focus goes and what a
 * key sets off. Each data row gets a new main window from init, has open build a screen by name
 * and push it above the splash, then sends keys to the focused widget or a named control. Results
 * are read from object names, the navigation stack and the messages under fields, so the names in
 * the tables must match those set in the screens.
 */
#include "admin/adminpage.h"
#include "admin/deletetoolgate.h"
#include "admin/registeredcust.h"
#include "admin/tolldetails.h"
#include "admin/tolledit.h"
#include "apptest.h"
#include "client/homepage.h"
#include "client/registeredvehicle.h"
#include "client/registervehicle.h"
#include "client/viewcharges.h"
#include "login.h"
#include "myapp.h"
#include "splash.h"

#include <QApplication>

#include <functional>
#include <memory>

// Every control of every screen is reached from the keyboard, in the order the eye reads the
// screen, and buttons and tiles answer Space and Return. No backend is needed: nothing here is
// sent anywhere, and the list screens follow no database.

namespace {

DatabaseClient *const NoDatabase = nullptr;

Screen *makeScreen(const QString &name)
{
    static const QHash<QString, std::function<Screen *()>> makers = {
        {"Login", []() -> Screen * { return new Login; }},
        {"AdminPage", []() -> Screen * { return new AdminPage; }},
        {"RegisteredCust", []() -> Screen * { return new RegisteredCust; }},
        {"TollDetails", []() -> Screen * { return new TollDetails; }},
        {"TollEdit",
         []() -> Screen * { return new TollEdit("k", "Springfield", "North", "k", "12", "car"); }},
        {"DeleteToolGate", []() -> Screen * { return new DeleteToolGate(NoDatabase); }},
        {"HomePage", []() -> Screen * { return new HomePage; }},
        {"RegisterVehicle", []() -> Screen * { return new RegisterVehicle; }},
        {"registeredvehicle", []() -> Screen * { return new registeredvehicle(NoDatabase); }},
        {"viewcharges", []() -> Screen * { return new viewcharges(NoDatabase); }},
    };
    // An unknown name yields an empty std::function, and calling that throws
    // std::bad_function_call, so a screen named in a data table needs its entry here first.
    return makers.value(name)();
}

QString focusName()
{
    const QWidget *focused = QApplication::focusWidget();
    // With no focus at all the text matches no control, so a comparison fails with a readable name
    // instead of a null access.
    return focused ? focused->objectName() : QStringLiteral("(none)");
}

} // namespace

class TestKeyboard final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void tabVisitsEveryControlInReadingOrder_data();
    void tabVisitsEveryControlInReadingOrder();
    void spaceAndReturnPressTheFocusedControl_data();
    void spaceAndReturnPressTheFocusedControl();
    void enterInAFieldSubmitsNothing_data();
    void enterInAFieldSubmitsNothing();

private:
    // The screen on top of the window's first one, active and with the keyboard.
    Screen *open(const QString &name);

    std::unique_ptr<MyApp> m_app;
};

void TestKeyboard::init()
{
    // The splash stays beneath: without a backend it never moves on.
    m_app = std::make_unique<MyApp>(splash::opening());
    // Lets the tests read the stack and the focus right after a push or a key press, without
    // waiting for a transition.
    m_app->navigation()->setAnimated(false);
    m_app->show();
    QApplication::setActiveWindow(m_app.get());
    // QApplication::focusWidget() is null while no window of the app is active, so the focus
    // checks depend on this wait; if it fails, the test body is skipped.
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
}

void TestKeyboard::cleanup()
{
    m_app.reset();
}

Screen *TestKeyboard::open(const QString &name)
{
    Screen *screen = makeScreen(name);
    m_app->navigation()->push(screen);
    return screen;
}

void TestKeyboard::tabVisitsEveryControlInReadingOrder_data()
{
    // Starting with the control that has the focus when the screen opens; after the last one,
    // Tab comes back to the first.
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("order");

    // TollDetails and TollEdit share this list, so a control added to or moved in just one of them
    // fails a row.
    const QStringList chargeForm = {"cityField",   "locationField", "priceField", "carButton",
                                    "truckButton", "submitButton",  "backButton"};
    const QStringList list = {"searchField", "recordList", "backButton"};
    QTest::newRow("login") << "Login"
                           << QStringList{"emailField", "passwordField", "userLoginButton",
                                          "adminLoginButton"};
    QTest::newRow("admin menu") << "AdminPage"
                                << QStringList{"createUsersTile", "addTollGateTile",
                                               "viewTollGateTile", "logOutButton"};
    QTest::newRow("account creation")
        << "RegisteredCust"
        << QStringList{"emailField", "passwordField", "confirmPasswordField", "submitButton",
                       "backButton"};
    QTest::newRow("new charge") << "TollDetails" << chargeForm;
    QTest::newRow("charge edit") << "TollEdit" << chargeForm;
    QTest::newRow("charges list") << "DeleteToolGate" << list;
    QTest::newRow("customer menu") << "HomePage"
                                   << QStringList{"registerVehicleTile", "registeredVehiclesTile",
                                                  "viewChargesTile", "logOutButton"};
    QTest::newRow("vehicle registration")
        << "RegisterVehicle"
        << QStringList{"companyField", "modelField", "plateField", "submitButton", "backButton"};
    QTest::newRow("registered vehicles") << "registeredvehicle" << list;
    QTest::newRow("charges look-up") << "viewcharges" << list;
}

void TestKeyboard::tabVisitsEveryControlInReadingOrder()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, order);
    open(screen);
    QCOMPARE(focusName(), order.constFirst());

    QStringList forward;
    // As many presses as controls go once round. From searchField a list screen gives recordList,
    // backButton, searchField, which is the order shifted by one.
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << focusName();
    }
    QCOMPARE(forward, order.mid(1) << order.constFirst());

    QStringList backward;
    for (qsizetype i = 0; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        backward << focusName();
    }
    // The forward round ended on the first control, so the first Backtab wraps to the last and the
    // round reads as the order reversed: backButton, recordList, searchField.
    QStringList reversed(order.crbegin(), order.crend());
    QCOMPARE(backward, reversed);
}

void TestKeyboard::spaceAndReturnPressTheFocusedControl_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("key");
    // The screen on top afterwards, and the field that then shows a message (none: no field).
    QTest::addColumn<QString>("topAfter");
    QTest::addColumn<QString>("messageUnder");

    // Five controls times three keys give 15 rows. The keys are cast to int because QTestData
    // checks each value's type against its column.
    for (const auto &[key, name] :
         {std::pair{int(Qt::Key_Space), "Space"}, std::pair{int(Qt::Key_Return), "Return"},
          std::pair{int(Qt::Key_Enter), "Enter"}}) {
        // C++17 does not let a lambda capture a structured binding, so name is copied through an
        // init-capture.
        const auto row = [name = name](const char *what) -> QTestData & {
            return QTest::addRow("%s: %s", what, name);
        };
        row("admin tile") << "AdminPage"
                          << "addTollGateTile" << key << "TollDetails" << QString();
        row("customer tile") << "HomePage"
                             << "viewChargesTile" << key << "viewcharges" << QString();
        // Only the splash lies under the opened screen, so going back uncovers it.
        row("back control") << "RegisterVehicle"
                            << "backButton" << key << "splash" << QString();
        // Nothing has been typed into the new form, so the press must be refused with a message
        // under the first field while Login stays on top.
        row("sign-in button") << "Login"
                              << "adminLoginButton" << key << "Login"
                              << "emailField";
        row("submit button") << "TollDetails"
                             << "submitButton" << key << "TollDetails"
                             << "cityField";
    }
}

void TestKeyboard::spaceAndReturnPressTheFocusedControl()
{
    QFETCH(QString, screen);
    QFETCH(QString, control);
    QFETCH(int, key);
    QFETCH(QString, topAfter);
    QFETCH(QString, messageUnder);
    Screen *opened = open(screen);
    QAbstractButton *pressed = button(opened, control);
    QVERIFY(pressed);
    pressed->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pressed, Qt::Key(key));
    QCOMPARE(screenNames(m_app->navigation()).constLast(), topAfter);
    // Tested first because a row that leaves the screen names no field, and opened is then not
    // touched again. The :: in the check reaches the helper function, which the local variable of
    // the same name hides.
    if (!messageUnder.isEmpty())
        QVERIFY(!::messageUnder(opened, messageUnder).isEmpty());
}

void TestKeyboard::enterInAFieldSubmitsNothing_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("fields");

    const QStringList charge = {"cityField", "locationField", "priceField"};
    QTest::newRow("login") << "Login" << QStringList{"emailField", "passwordField"};
    QTest::newRow("account creation")
        << "RegisteredCust" << QStringList{"emailField", "passwordField", "confirmPasswordField"};
    QTest::newRow("new charge") << "TollDetails" << charge;
    QTest::newRow("charge edit") << "TollEdit" << charge;
    QTest::newRow("vehicle registration")
        << "RegisterVehicle" << QStringList{"companyField", "modelField", "plateField"};
}

// Return and Enter in a field of a form whose fields are all empty: a submit would show a
// message under the first of them, so none may show, and the form stays.
void TestKeyboard::enterInAFieldSubmitsNothing()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, fields);
    Screen *form = open(screen);
    const QStringList stack = screenNames(m_app->navigation());
    // TollEdit is built with Springfield, North and 12; left in the fields, a submit would find
    // none of them empty and the test could miss it.
    for (const QString &name : fields)
        field(form, name)->clear();
    for (const QString &name : fields) {
        field(form, name)->setFocus();
        QTest::keyClick(field(form, name), Qt::Key_Return);
        QTest::keyClick(field(form, name), Qt::Key_Enter);
    }
    // Checked after the keys have gone to all fields, since a submit from the last one would show
    // its message under the first.
    for (const QString &name : fields)
        QCOMPARE(messageUnder(form, name), QString());
    // Catches a submit that moved to another screen, which the message check alone could miss.
    QCOMPARE(screenNames(m_app->navigation()), stack);
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
