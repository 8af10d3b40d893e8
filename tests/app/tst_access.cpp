/*
 * Drives the login, log-out and sign-up screens with typed text and mouse clicks, and checks field
 * messages, notices, the screen stack and the session held by AuthClient. One emulator serves the
 * whole test case while each test function or data row gets a fresh window, so accounts made by
 * one test are still there for the next. Most sign-ins go through signInWith, which returns at the
 * first notice and leaves the verdict to its caller. Two tests move the client to another backend
 * and rely on cleanup to bring it back.
 */
#include "admin/adminpage.h"
#include "admin/registeredcust.h"
#include "appfixture.h"
#include "apptest.h"
#include "authclient.h"
#include "autherror.h"
#include "busyindicator.h"
#include "emulatorprocess.h"
#include "login.h"
#include "myapp.h"
#include "testhttp.h"

#include <QApplication>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTcpServer>
#include <QUuid>

namespace {

// A client account made before the tests; its password has blanks around it, which must
// reach the service as typed.
const QString ClientEmail = QStringLiteral("driver@example.com");
const QString ClientPassword = QStringLiteral(" drive safely ");
const QString AdminEmail = QString::fromLatin1(EmulatorProcess::AdminEmail);

// These texts are compared whole, so a change of wording in the app has to be repeated here.
const QString LoggedIn = QStringLiteral("Logged in Successfully");
const QString LoggedOut = QStringLiteral("Logged Out Successfully");
const QString NotAdministrator = QStringLiteral("This account may not use the administration");
const QString NotEnabled =
    QStringLiteral("This account is not enabled yet: ask an administrator to enable it");
// An account made with the public sign-up, which no administrator enabled.
const QString SelfMadeEmail = QStringLiteral("walk-in@example.com");

// Accounts outlive the test that made them, so a fixed address would be refused as existing on its
// second use. The UUID digits are lower case, which secondSubmitOnlyEnablesTheAccount needs when
// it compares the stored address.
QString uniqueEmail()
{
    return QStringLiteral("new%1@example.com")
        .arg(QUuid::createUuid().toString(QUuid::Id128).left(10));
}

// A client library that is not initialised counts as signed out.
bool signedIn()
{
    return AuthClient::instance() && AuthClient::instance()->isSignedIn();
}

} // namespace

// QObject has to be the first base for moc. The signIn() slot hides the fixture's signIn(email,
// password), so an unqualified call with arguments does not find the fixture's version; the tests
// go through the login form with signInWith instead.
class TestAccess final : public QObject, private AppFixture {
    Q_OBJECT

public:
    // The empty rules make startBackend skip useRules, so the tests run under the rules the
    // emulator uses by default.
    TestAccess()
        : AppFixture(ClientEmail, {}, ClientPassword)
    {
    }

private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init and cleanup around each data row too, not just around each function, so
    // every row starts signed out with empty fields.
    void init();
    void cleanup();
    void cleanupTestCase();

    void loginValidation_data();
    void loginValidation();
    void messagesChangeOnlyWhenAButtonIsPressed();

    void signIn_data();
    void signIn();
    void secondPressWhileSigningInIssuesNoSecondCall();
    void typingDuringASignInNeverShowsInClear();
    void unreachableServerIsReported();
    void logOut_data();
    void logOut();

    void signUpValidation_data();
    void signUpValidation();
    void accountCreationKeepsTheAdministratorSignedIn();
    void refusedAccountCreationKeepsTheForm();
    void secondSubmitOnlyEnablesTheAccount();
    void backFromSignUpShowsTheAdminMenuUnchanged();

private:
    // Types into the login screen on top, presses a button and waits for its notice.
    void signInWith(const QString &buttonName, const QString &email, const QString &password);
};

// The fixture creates and enables the client account; this adds a second account that has a
// password but was never enabled. The two self-made rows of signIn_data depend on that difference.
void TestAccess::initTestCase()
{
    startBackend();
    QVERIFY(!TestHttp()
                 .idToken(m_emulator.baseUrl(), m_emulator.apiKey(), SelfMadeEmail, ClientPassword)
                 .isEmpty());
}

void TestAccess::init()
{
    openApp();
}

void TestAccess::cleanup()
{
    closeApp();
}

void TestAccess::cleanupTestCase()
{
    shutDownBackend();
}

// Needs the login screen on top and input that passes validation: with a field message showing
// instead, no notice would come and the wait would time out. A refusal ends the wait just as a
// success does.
void TestAccess::signInWith(const QString &buttonName, const QString &email,
                            const QString &password)
{
    m_app->navigation()->noticeBar()->dismiss(); // the notice to wait for is this call's
    Screen *login = top();
    typeInto(login, "emailField", email);
    typeInto(login, "passwordField", password);
    click(login, buttonName);
    QTRY_VERIFY(!shownNotice().isEmpty());
}

void TestAccess::loginValidation_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("emailMessage");
    QTest::addColumn<QString>("passwordMessage");

    const QString enterEmail = QStringLiteral("Please enter your email address");
    const QString validEmail = QStringLiteral("Please enter a valid email address");
    const QString required = QStringLiteral("This field is required");
    const QString tooShort = QStringLiteral("Password must be at least 6 characters in length");
    const QString user = QStringLiteral("userLoginButton");
    const QString admin = QStringLiteral("adminLoginButton");

    // Every row holds at least one invalid field, so nothing is ever sent.
    QTest::newRow("both empty, both messages") << user << ""
                                               << "" << enterEmail << required;
    // A lone blank counts as no address at all, so the message asks for one instead of calling it
    // invalid.
    QTest::newRow("e-mail of one blank") << admin << " "
                                         << "secret1" << enterEmail << "";
    // The dot must follow the at sign: "a@b" has none, and in the next row the only dot of "a.b@c"
    // comes before it.
    QTest::newRow("at sign without a dot after it") << user << "a@b"
                                                    << "secret1" << validEmail << "";
    QTest::newRow("dot only before the at sign") << admin << "a.b@c"
                                                 << "secret1" << validEmail << "";
    QTest::newRow("blank inside the address") << user << "a @b.c"
                                              << "secret1" << validEmail << "";
    // The address is accepted here, so the password is kept one character short to stop the form
    // from sending.
    QTest::newRow("shortest valid e-mail, five characters") << admin << "a@b.c"
                                                            << "abcde"
                                                            << "" << tooShort;
    // Length is judged without the surrounding blanks: "  abcde  " has nine characters, but only
    // five count.
    QTest::newRow("valid e-mail after a word and a blank, five characters within blanks")
        << user << "mail a@b.c"
        << "  abcde  "
        << "" << tooShort;
    // Six blanks would satisfy the length, but nothing is left once they are stripped, so the
    // password counts as missing.
    QTest::newRow("password of blanks only") << admin << "a@b.c"
                                             << "      "
                                             << "" << required;
    // Six characters is the lower limit and gives no message; the address "nobody" is wrong on
    // purpose, to keep the row from sending.
    QTest::newRow("six characters are enough") << user << "nobody"
                                               << "abcdef" << validEmail << "";
}

void TestAccess::loginValidation()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, emailMessage);
    QFETCH(QString, passwordMessage);

    Screen *login = top();
    typeInto(login, "emailField", email);
    typeInto(login, "passwordField", password);
    click(login, buttonName);

    // No waiting here: validation has to answer within the click itself.
    QCOMPARE(messageUnder(login, "emailField"), emailMessage);
    QCOMPARE(messageUnder(login, "passwordField"), passwordMessage);
    // Nothing was sent: no call is running and nothing follows.
    QVERIFY(button(login, "userLoginButton")->isEnabled());
    QVERIFY(button(login, "adminLoginButton")->isEnabled());
    // Lets the event loop run, so that a call sent by mistake has time to show up as a notice or a
    // new screen.
    QTest::qWait(100);
    QCOMPARE(screens(), QStringList({"splash", "Login"}));
    QCOMPARE(shownNotice(), QString());
    QVERIFY(!signedIn());
}

// Follows one address through three states: wrong but not yet judged, judged by the first press,
// then corrected with the old message still standing until the second press. Each button judges
// both fields afresh.
void TestAccess::messagesChangeOnlyWhenAButtonIsPressed()
{
    Screen *login = top();
    typeInto(login, "emailField", "not an address");
    QCOMPARE(messageUnder(login, "emailField"), QString());

    click(login, "adminLoginButton");
    QCOMPARE(messageUnder(login, "emailField"), "Please enter a valid email address");
    QCOMPARE(messageUnder(login, "passwordField"), "This field is required");

    typeInto(login, "emailField", "a@b.c");
    QCOMPARE(messageUnder(login, "emailField"), "Please enter a valid email address");

    // The password is still empty, so this press clears one message, keeps the other and sends
    // nothing.
    click(login, "userLoginButton");
    QCOMPARE(messageUnder(login, "emailField"), QString());
    QCOMPARE(messageUnder(login, "passwordField"), "This field is required");
}

// Qt Test calls this after initTestCase, so the emulator is already running when its administrator
// password is read.
void TestAccess::signIn_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("opens"); // empty: the login screen stays
    QTest::addColumn<QString>("expectedNotice");

    const QString user = QStringLiteral("userLoginButton");
    const QString admin = QStringLiteral("adminLoginButton");
    const QString adminPassword = m_emulator.adminPassword();

    QTest::newRow("client, User Login")
        << user << ClientEmail << ClientPassword << "HomePage" << LoggedIn;
    // The button pressed decides which menu opens, not the account: an administrator may use the
    // client menu as well.
    QTest::newRow("administrator, User Login")
        << user << AdminEmail << adminPassword << "HomePage" << LoggedIn;
    // The address is matched without regard to letter case.
    QTest::newRow("administrator in other letter case, Admin Login")
        << admin << "Admin@Example.COM" << adminPassword << "AdminPage" << LoggedIn;
    // The password is right in this row and the next; the refusal comes from the account's
    // standing, and its wording depends on the button.
    QTest::newRow("self-made account, User Login")
        << user << SelfMadeEmail << ClientPassword << "" << NotEnabled;
    QTest::newRow("self-made account, Admin Login")
        << admin << SelfMadeEmail << ClientPassword << "" << NotAdministrator;
    // Being enabled as a customer does not open the administration: the notice is the same as for
    // the self-made account.
    QTest::newRow("client, Admin Login")
        << admin << ClientEmail << ClientPassword << "" << NotAdministrator;
    // Blanks are ignored when the length is judged but belong to the password when it is sent, so
    // "drive safely" without them is a wrong password.
    QTest::newRow("password without its blanks")
        << user << ClientEmail << ClientPassword.trimmed() << ""
        << authErrorMessage(AuthError::WrongPassword);
    QTest::newRow("no such account") << admin << "nobody@example.com"
                                     << "secret1"
                                     << "" << authErrorMessage(AuthError::EmailNotFound);
}

void TestAccess::signIn()
{
    QFETCH(QString, buttonName);
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, opens);
    QFETCH(QString, expectedNotice);

    Screen *login = top();
    signInWith(buttonName, email, password);
    QCOMPARE(shownNotice(), expectedNotice);

    // A refusal must leave nobody signed in, even when the service accepted the password, as it
    // does for the account that is not enabled. Both fields keep their text for another try.
    if (opens.isEmpty()) {
        QCOMPARE(screens(), QStringList({"splash", "Login"}));
        QVERIFY(!signedIn());
        QCOMPARE(field(login, "emailField")->text(), email);
        QCOMPARE(field(login, "passwordField")->text(), password);
        QVERIFY(button(login, "userLoginButton")->isEnabled());
        QVERIFY(button(login, "adminLoginButton")->isEnabled());
    } else {
        QCOMPARE(screens(), QStringList({"splash", "Login", opens}));
        QVERIFY(signedIn());
        QCOMPARE(AuthClient::instance()->email().toLower(), email.toLower());
        // Log out is the way off a menu, so there must be no back control leading to the old login
        // screen.
        QVERIFY(!showsBackControl(top()));
        QVERIFY(button(top(), "logOutButton")->isVisible());
    }
}

void TestAccess::secondPressWhileSigningInIssuesNoSecondCall()
{
    // Watches from before the first press, so the count at the end covers the whole attempt.
    QSignalSpy accountChanged(AuthClient::instance(), &AuthClient::accountChanged);
    Screen *login = top();
    typeInto(login, "emailField", ClientEmail);
    typeInto(login, "passwordField", ClientPassword);
    // The login screen stays on the stack beneath the menu, so these pointers are still good after
    // the sign-in.
    QAbstractButton *userLogin = button(login, "userLoginButton");
    QAbstractButton *adminLogin = button(login, "adminLoginButton");

    click(login, "userLoginButton");
    // Checked without waiting: the buttons must be disabled before the press returns, or a quick
    // second press could get through.
    QVERIFY(!userLogin->isEnabled());
    QVERIFY(!adminLogin->isEnabled());
    QVERIFY(userLogin->findChild<BusyIndicator *>("busyIndicator")->isVisible());
    click(login, "userLoginButton");
    click(login, "adminLoginButton");

    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "HomePage"}));
    QVERIFY(userLogin->isEnabled());
    // isHidden() asks about the indicator itself. isVisible() would be false here anyway, because
    // the menu now covers the login screen.
    QVERIFY(userLogin->findChild<BusyIndicator *>("busyIndicator")->isHidden());
    QTest::qWait(1500); // time for a second sign-in to come back, had one been sent
    QCOMPARE(screens(), QStringList({"splash", "Login", "HomePage"}));
    QCOMPARE(accountChanged.count(), 1);
}

// A user who retypes the password while a slow sign-in runs, wherever the focus went or the
// pointer clicked, never sees it in clear text.
void TestAccess::typingDuringASignInNeverShowsInClear()
{
    Screen *login = top();
    typeInto(login, "emailField", ClientEmail);
    typeInto(login, "passwordField", QStringLiteral("wrong-password"));
    // With the emulator paused the sign-in cannot be answered, which leaves as long as needed to
    // type while it is running.
    QVERIFY(m_emulator.pause());
    click(login, "userLoginButton");
    QVERIFY(!button(login, "userLoginButton")->isEnabled());

    // Disabling the pressed button may move the focus, so the keys go to whichever widget holds it
    // now, as a user's would.
    QWidget *focus = QApplication::focusWidget();
    QVERIFY(focus);
    QTest::keyClicks(focus, QStringLiteral("typed1"));
    QTest::mouseClick(field(login, "emailField"), Qt::LeftButton);
    // The focus is looked up again because the click may have moved it.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("typed2"));
    // Must come before the wait below, since no notice can arrive while the emulator is paused.
    QVERIFY(m_emulator.resume());
    QTRY_VERIFY(!shownNotice().isEmpty());
    QCOMPARE(screens(), QStringList({"splash", "Login"}));

    QCOMPARE(field(login, "emailField")->text(), ClientEmail);
    // Whichever field took "typed1" or "typed2" has to be one that masks its text. The check above
    // already rules out the e-mail field.
    for (const QLineEdit *edit : login->findChildren<QLineEdit *>()) {
        if (edit->text().contains(QLatin1String("typed")))
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
    }
    // After the refusal the user can retype at once: the focus is in the password field, and the
    // address can be edited again.
    QCOMPARE(QApplication::focusWidget(), field(login, "passwordField"));
    QVERIFY(!field(login, "emailField")->isReadOnly());
}

void TestAccess::unreachableServerIsReported()
{
    quint16 closedPort = 0;
    {
        // Listening without a port number makes the system pick a free one. The probe closes at
        // the end of this block, so nothing answers on that port afterwards.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    // This closes the window that init opened, so openApp has to run again before anything is
    // typed.
    useBackend(closedPort);
    openApp();

    signInWith("userLoginButton", ClientEmail, ClientPassword);
    QCOMPARE(shownNotice(), authErrorMessage(AuthError::NetworkError));
    QCOMPARE(screens(), QStringList({"splash", "Login"}));
    QCOMPARE(field(top(), "emailField")->text(), ClientEmail);
}

void TestAccess::logOut_data()
{
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QString>("menu");
    QTest::newRow("client menu") << "userLoginButton" << false << "HomePage";
    QTest::newRow("admin menu") << "adminLoginButton" << true << "AdminPage";
}

void TestAccess::logOut()
{
    QFETCH(QString, buttonName);
    QFETCH(bool, administrator);
    QFETCH(QString, menu);

    signInWith(buttonName, administrator ? AdminEmail : ClientEmail,
               administrator ? m_emulator.adminPassword() : ClientPassword);
    QCOMPARE(screens(), QStringList({"splash", "Login", menu}));
    Screen *menuScreen = top();

    click(menuScreen, "logOutButton");
    // Logging out pushes a new login screen on top instead of going back to the first one, so the
    // stack grows from three screens to four.
    QTRY_COMPARE(screens(), QStringList({"splash", "Login", menu, "Login"}));
    QCOMPARE(shownNotice(), LoggedOut);
    QVERIFY(!signedIn());
    Screen *login = top();
    QVERIFY(!showsBackControl(login));
    // The first login screen still lies lower in the stack; the new one must not show the address
    // or password typed there.
    QCOMPARE(field(login, "emailField")->text(), QString());
    QCOMPARE(field(login, "passwordField")->text(), QString());

    // The fresh login screen works like the first one.
    signInWith("userLoginButton", ClientEmail, ClientPassword);
    QCOMPARE(screens(), QStringList({"splash", "Login", menu, "Login", "HomePage"}));
}

void TestAccess::signUpValidation_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<bool>("confirmationFirst");
    QTest::addColumn<QStringList>("messages"); // e-mail, password, confirmation

    const QString mismatch =
        QStringLiteral("Confirmation password does not match the entered password");
    const QString required = QStringLiteral("This field is required");

    // Every row holds at least one invalid field, so nothing is ever sent.
    QTest::newRow("all three messages at once")
        << ""
        << ""
        << "" << false << QStringList({"Please enter your email address", required, required});
    // The two passwords are compared exactly as typed: "secret1 " and "secret1" differ, whichever
    // field has the extra blank.
    QTest::newRow("confirmation with a trailing blank")
        << "a@b.c"
        << "secret1"
        << "secret1 " << false << QStringList({"", "", mismatch});
    QTest::newRow("password with a trailing blank")
        << "a@b.c"
        << "secret1 "
        << "secret1" << false << QStringList({"", "", mismatch});
    // Unlike a password of blanks, a confirmation of three blanks counts as filled in and simply
    // fails to match.
    QTest::newRow("blank-only confirmation is compared, not required")
        << "a@b.c"
        << "secret1"
        << "   " << false << QStringList({"", "", mismatch});
    // The comparison is made at the press with the final texts, so changing the password after the
    // confirmation is noticed too.
    QTest::newRow("confirmation typed first, then another password")
        << "a@b.c"
        << "secret2"
        << "secret1" << true << QStringList({"", "", mismatch});
    // The passwords match here, so a bad address is what keeps the row from sending.
    QTest::newRow("confirmation typed first, then the same password")
        << "not-an-address"
        << "secret1"
        << "secret1" << true << QStringList({"Please enter a valid email address", "", ""});
    // A short password is reported under its own field only; the confirmation equals it and gets
    // no message.
    QTest::newRow("short password, matching confirmation")
        << "a@b.c"
        << "12345"
        << "12345" << false
        << QStringList({"", "Password must be at least 6 characters in length", ""});
}

void TestAccess::signUpValidation()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(bool, confirmationFirst);
    QFETCH(QStringList, messages);

    // Pushed without signing in, which is enough because no row gets past validation.
    m_app->navigation()->push(new RegisteredCust);
    Screen *form = top();
    typeInto(form, "emailField", email);
    if (confirmationFirst)
        typeInto(form, "confirmPasswordField", confirmation);
    typeInto(form, "passwordField", password);
    if (!confirmationFirst)
        typeInto(form, "confirmPasswordField", confirmation);
    // As on the login screen, typing alone must not bring up a message.
    QCOMPARE(messageUnder(form, "confirmPasswordField"), QString());

    click(form, "submitButton");
    QCOMPARE(messageUnder(form, "emailField"), messages.at(0));
    QCOMPARE(messageUnder(form, "passwordField"), messages.at(1));
    QCOMPARE(messageUnder(form, "confirmPasswordField"), messages.at(2));
    QVERIFY(button(form, "submitButton")->isEnabled());
    QTest::qWait(100);
    QCOMPARE(top(), form);
    QCOMPARE(shownNotice(), QString());
}

// Goes from the administrator's menu through the sign-up form and back, then signs in with the new
// account to show that it was enabled as well as created.
void TestAccess::accountCreationKeepsTheAdministratorSignedIn()
{
    signInWith("adminLoginButton", AdminEmail, m_emulator.adminPassword());
    Screen *adminPage = top();
    click(adminPage, "createUsersTile");
    QCOMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "RegisteredCust"}));
    Screen *form = top();
    QVERIFY(showsBackControl(form));
    QCOMPARE(form->titleBar()->title(), "SignUp");

    const QString email = uniqueEmail();
    typeInto(form, "emailField", email);
    typeInto(form, "passwordField", " new pass ");
    typeInto(form, "confirmPasswordField", " new pass ");
    click(form, "submitButton");
    QVERIFY(!button(form, "submitButton")->isEnabled());

    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "AdminPage"}));
    QCOMPARE(top(), adminPage);
    QCOMPARE(shownNotice(), "Account Created Successfully");
    // Creating an account must not replace the session: the client still holds the administrator,
    // not the new customer.
    QCOMPARE(AuthClient::instance()->email(), AdminEmail);
    QVERIFY(AuthClient::instance()->isAdministrator());

    // The new account signs in with its password as typed, blanks included.
    click(adminPage, "logOutButton");
    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "Login"}));
    signInWith("userLoginButton", email, " new pass ");
    // Reaching HomePage shows that the account is enabled; otherwise the login screen would have
    // stayed, as in the self-made row of signIn_data.
    QCOMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "Login", "HomePage"}));
    QCOMPARE(AuthClient::instance()->email(), email);
}

void TestAccess::refusedAccountCreationKeepsTheForm()
{
    signInWith("adminLoginButton", AdminEmail, m_emulator.adminPassword());
    m_app->navigation()->noticeBar()->dismiss();
    click(top(), "createUsersTile");
    Screen *form = top();
    // startBackend has already created this account, so the service refuses the sign-up.
    typeInto(form, "emailField", ClientEmail);
    typeInto(form, "passwordField", "secret1");
    typeInto(form, "confirmPasswordField", "secret1");
    click(form, "submitButton");

    QTRY_COMPARE(shownNotice(), authErrorMessage(AuthError::EmailExists));
    QCOMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "RegisteredCust"}));
    // All three entries survive the refusal, so only the address has to be changed before trying
    // again.
    QCOMPARE(field(form, "emailField")->text(), ClientEmail);
    QCOMPARE(field(form, "passwordField")->text(), "secret1");
    QCOMPARE(field(form, "confirmPasswordField")->text(), "secret1");
    QVERIFY(button(form, "submitButton")->isEnabled());
    QCOMPARE(AuthClient::instance()->email(), AdminEmail);
}

void TestAccess::secondSubmitOnlyEnablesTheAccount()
{
    // A backend whose rules refuse the record until /open is true: the account is created, its
    // record is not written.
    EmulatorProcess gated;
    // While /open does not exist its value is null, so the validation fails and a record under
    // CustomerAccounts is refused. It does not apply to /open itself, which an administrator may
    // therefore write.
    QVERIFY(gated.useRules(R"({"rules": {".read": "isAdministrator", ".write": "isAdministrator",)"
                           R"( "CustomerAccounts": {"$uid": {)"
                           R"(".validate": "root.child('open').val() === true"}}}})"));
    QVERIFY(gated.start());
    // The gated emulator lives only as long as this function; closeApp then finds a different port
    // and returns the client to the fixture's own emulator.
    useBackend(gated.port());
    openApp();

    signInWith("adminLoginButton", AdminEmail, gated.adminPassword());
    click(top(), "createUsersTile");
    Screen *form = top();
    const QString email = uniqueEmail();
    // Typed in capitals to show that the record holds the address in lower case, which the
    // comparison with email below relies on.
    typeInto(form, "emailField", email.toUpper());
    typeInto(form, "passwordField", "secret1");
    typeInto(form, "confirmPasswordField", "secret1");
    click(form, "submitButton");
    // Only the start and the end are compared, because the part in parentheses gives the reason
    // for the failure.
    QTRY_VERIFY(shownNotice().startsWith("The account was created but is not enabled yet ("));
    QVERIFY(shownNotice().endsWith("Press Submit again to enable it."));
    QCOMPARE(top(), form);
    QVERIFY(button(form, "submitButton")->isEnabled());

    TestHttp http;
    const QString token = gated.adminToken();
    // Sent directly because write() addresses the fixture's own emulator and sends objects, not a
    // bare true.
    QCOMPARE(http.request("PUT", gated.baseUrl() + "/open.json?auth=" + token, "true").status, 200);
    // Another sign-up of the same address would fail (EMAIL_EXISTS): this press only writes the
    // record, under the uid the first press made.
    click(form, "submitButton");
    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "AdminPage"}));
    QCOMPARE(shownNotice(), "Account Created Successfully");
    const QJsonObject records =
        http.get(gated.baseUrl() + "/CustomerAccounts.json?auth=" + token).json().toObject();
    // A single record, keyed by the uid that signing in returns, shows that the second press
    // completed the first account and made no other.
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.begin().value().toString(), email);
    const QString uid = http.signIn(gated.baseUrl(), gated.apiKey(), email, "secret1")
                            .json()
                            .toObject()
                            .value("localId")
                            .toString();
    QCOMPARE(records.begin().key(), uid);
}

void TestAccess::backFromSignUpShowsTheAdminMenuUnchanged()
{
    signInWith("adminLoginButton", AdminEmail, m_emulator.adminPassword());
    Screen *adminPage = top();
    click(adminPage, "createUsersTile");
    // A QPointer turns null when its object is deleted, so the test can watch the form go without
    // touching freed memory.
    QPointer<Screen> form = top();
    typeInto(form, "emailField", "half typed");

    click(form, "backButton");
    QCOMPARE(screens(), QStringList({"splash", "Login", "AdminPage"}));
    QCOMPARE(top(), adminPage);
    QVERIFY(adminPage->isVisible());
    // The form leaves the stack at once but may be deleted later, from the event loop, hence the
    // wait.
    QTRY_VERIFY(form.isNull());

    // A new form starts empty.
    click(adminPage, "createUsersTile");
    QCOMPARE(field(top(), "emailField")->text(), QString());
}

// The class with Q_OBJECT is defined in this source file, so its moc output is included here,
// after the definition.
QTEST_MAIN(TestAccess)
#include "tst_access.moc"
