// Renders every screen of the application to PNG files, offscreen, for the README and for
// reviewing the look without a display:
//     QT_QPA_PLATFORM=offscreen tollgate-screenshots FOLDER [--smallest]
// in the language the app would choose (LANGUAGE=de for German), in the default window or, with
// --smallest, in the smallest window the app allows.
// No backend is reached: the screens are put on the stack directly and no call is made.

#include "admin/adminpage.h"
#include "admin/deletetoolgate.h"
#include "admin/registeredcust.h"
#include "admin/tolldetails.h"
#include "admin/tolledit.h"
#include "applanguage.h"
#include "authclient.h"
#include "autherror.h"
#include "busybutton.h"
#include "client/homepage.h"
#include "client/registeredvehicle.h"
#include "client/registervehicle.h"
#include "client/viewcharges.h"
#include "configproblem.h"
#include "databaseerror.h"
#include "deploymentconfig.h"
#include "livelist.h"
#include "login.h"
#include "myapp.h"
#include "navigationstack.h"
#include "noticebar.h"
#include "splash.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

namespace {

// Writes the window as it looks now to <name>.png in folder. A failure is reported and returned,
// not fatal, so main() can go on with the other pictures.
bool save(QWidget *window, const QDir &folder, const QString &name)
{
    // qWait() runs the event loop, so layouts and repaints still pending from the last step are
    // done before the grab as well.
    QTest::qWait(NoticeBar::DurationMs / 10); // let the notice's slide settle
    const QString path = folder.filePath(name + QLatin1String(".png"));
    if (!window->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// Empties the field, then sends a key click for each character, so the field reacts as it does to
// a person typing. With an empty text it only clears. field is an object name, and screen must
// contain a line edit with that name.
void type(QWidget *screen, const char *field, const QString &text)
{
    QLineEdit *edit = screen->findChild<QLineEdit *>(QLatin1String(field));
    edit->clear();
    QTest::keyClicks(edit, text);
}

void press(QWidget *screen, const char *button)
{
    // Looked up as QAbstractButton, so that one helper serves every kind of button. click() does
    // nothing on a disabled one.
    screen->findChild<QAbstractButton *>(QLatin1String(button))->click();
}

// Fills a record list as if its location had just been read.
void load(RecordListScreen *screen, const QList<ChildSnapshot> &records)
{
    // The records go in before the state turns to Live, as they would with a real connection.
    screen->liveList()->applyChildrenLoaded(records);
    screen->liveList()->applyValue();
    screen->showConnectionState(Subscription::ConnectionState::Live);
}

// The id is used twice, as the record's key and as its id field. City, location and price are free
// texts and are read as UTF-8; the id and the vehicle type are plain ASCII.
ChildSnapshot charge(const char *id, const char *city, const char *location, const char *price,
                     const char *vehicle)
{
    return ChildSnapshot(QLatin1String(id), QJsonObject{{"id", QLatin1String(id)},
                                                        {"city", QString::fromUtf8(city)},
                                                        {"location", QString::fromUtf8(location)},
                                                        {"price", QString::fromUtf8(price)},
                                                        {"vehicle", QLatin1String(vehicle)}});
}

// The cities are chosen for the searches in main(): "graz" in any letter case finds three of the
// six, Graz twice and Grazbach once, and "Linz" finds none. One price has a decimal comma and a
// currency, because prices are kept as typed.
QList<ChildSnapshot> charges()
{
    return {
        charge("1717171717171717", "Salzburg", "A10 Tauern Tunnel", "13.50", "car"),
        charge("1717172001234567", "Graz", "A2 Gleisdorf West", "12,50 EUR", "truck"),
        charge("1717180045678901", "Innsbruck", "A13 Brenner", "11.50", "car"),
        charge("1717181234509876", "Graz", "A9 Plabutsch Tunnel", "9.00", "car"),
        charge("1717190987654321", "Villach", "A11 Karawanken", "8.40", "truck"),
        charge("1717201112131415", "Grazbach", "S6 Semmering", "7.20", "car"),
    };
}

// The plate is both the key and the noplate field, as in a stored registration.
ChildSnapshot vehicle(const char *plate, const char *company, const char *model)
{
    return ChildSnapshot(QString::fromUtf8(plate),
                         QJsonObject{{"company", QString::fromUtf8(company)},
                                     {"model", QString::fromUtf8(model)},
                                     {"noplate", QString::fromUtf8(plate)}});
}

// Chosen for the search "gu", which finds two of the five: GU 123 AB, where it starts the plate,
// and W 7 GUZ, where it stands inside.
QList<ChildSnapshot> vehicles()
{
    return {
        vehicle("G 4711 T", "Volvo", "FH16 750"), vehicle("GU 123 AB", "Skoda", "Octavia Combi"),
        vehicle("L 90 XY", "Steyr", "680"),       vehicle("W 12345 B", "Fiat", "Ducato"),
        vehicle("W 7 GUZ", "MAN", "TGX 18.510"),
    };
}

} // namespace

// Leads one window through the screens in a fixed order and saves a picture at each stop. The
// order matters, since most screens are pushed over the one left by the step before. Returns 0
// when all pictures were written, 1 when one was not or the preparation failed, and 2 for wrong
// arguments.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // argc is tested first, so argv[2] is read only when it was given. Any other second argument
    // ends in the usage message.
    const bool smallest = argc == 3 && QByteArray(argv[2]) == "--smallest";
    if (argc != 2 && !smallest) {
        std::fprintf(stderr, "usage: %s FOLDER [--smallest]\n", argv[0]);
        return 2;
    }
    // Comes before the window and the screens, because they fetch their translated texts while
    // they are being built.
    AppLanguage::installForSystem();
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    // mkpath() also succeeds when the folder is already there, so a repeated run replaces the
    // earlier pictures.
    if (!QDir().mkpath(folder.path())) {
        std::fprintf(stderr, "cannot create %s\n", argv[1]);
        return 1;
    }

    // A configuration that names a backend nobody will call.
    QTemporaryDir config;
    QFile file(QDir(config.path()).filePath(QStringLiteral("tollgate.json")));
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    // The emulator host is this computer itself, not a public service, so the sign-in pressed
    // further down has no service to wait for.
    file.write(R"({"firebase": {"apiKey": "screenshots", "projectId": "screenshots",
                   "databaseURL": "https://screenshots.firebaseio.com"},
                  "emulatorHost": "127.0.0.1:9", "administratorAccounts": []})");
    // Closing flushes the text to disk; it must happen before initialise() looks for the file.
    file.close();
    AuthClient::initialise({config.path()});

    // An hour is far longer than the whole run, so the splash does not move on by itself between
    // two pictures.
    MyApp window(splash::opening(std::chrono::hours(1)));
    NavigationStack *stack = window.navigation();
    // Without animation a pushed screen is in place at once, and no picture catches it halfway.
    stack->setAnimated(false);
    window.show();
    // The pictures show the default window whatever the size of the virtual screen, which
    // would otherwise bound it.
    window.resize(smallest ? window.minimumSize() : MyApp::DefaultSize);
    // Keep the pointer off every control, so that none is drawn hovered.
    QCursor::setPos(window.mapToGlobal(QPoint(window.width() - 1, window.height() / 2)));
    QTest::qWait(1200); // the spinner a third of the way through its cycle

    bool ok = save(&window, folder, QStringLiteral("splash"));

    auto *login = new Login;
    stack->push(login);
    // save() stands to the left of && here and below, so it still runs after an earlier picture
    // has failed, while ok remembers the failure.
    ok = save(&window, folder, QStringLiteral("login")) && ok;
    // Both texts are meant to fail validation, so the press shows messages under the fields and no
    // call starts.
    type(login, "emailField", QStringLiteral("driver@example"));
    type(login, "passwordField", QStringLiteral("12345"));
    press(login, "userLoginButton");
    ok = save(&window, folder, QStringLiteral("login-validation")) && ok;

    // A sign-in in progress, as it looks while the service has not answered yet.
    type(login, "emailField", QStringLiteral("driver@example.com"));
    type(login, "passwordField", QStringLiteral("drive safely"));
    auto *userLogin = login->findChild<BusyButton *>(QStringLiteral("userLoginButton"));
    auto *adminLogin = login->findChild<BusyButton *>(QStringLiteral("adminLoginButton"));
    // The focus starts in Email, because press() does not move it as a mouse click would. Signing
    // in then takes it to the password field, as it does for a user.
    login->findChild<QLineEdit *>(QStringLiteral("emailField"))->setFocus();
    press(login, "userLoginButton"); // clears the messages; the call fails at once offline
    QTest::qWait(200);
    // The failed call has already unlocked the form through endCall(), so the look of a running
    // call is put back by hand: the pressed button busy, the other disabled.
    userLogin->setBusy(true);
    adminLogin->setEnabled(false);
    // Takes away the notice of the failed call, which would not be there while a call is still
    // running.
    stack->noticeBar()->dismiss();
    QTest::qWait(400);
    ok = save(&window, folder, QStringLiteral("login-busy")) && ok;
    // Undone by hand too, since no call is running that would end in endCall().
    userLogin->setBusy(false);
    adminLogin->setEnabled(true);

    stack->push(new HomePage);
    // The context has to be "Login", the class whose tr() marks this text, or the translation is
    // not found.
    stack->showNotice(QCoreApplication::translate("Login", "Logged in Successfully"));
    ok = save(&window, folder, QStringLiteral("home")) && ok;
    stack->noticeBar()->dismiss();

    stack->push(new AdminPage);
    ok = save(&window, folder, QStringLiteral("admin")) && ok;

    auto *signUp = new RegisteredCust;
    stack->push(signUp);
    ok = save(&window, folder, QStringLiteral("signup")) && ok;
    type(signUp, "emailField", QStringLiteral("new.user@example.com"));
    // The two passwords differ only in their last character, so it is the confirmation that gets
    // refused, and no account is created.
    type(signUp, "passwordField", QStringLiteral("secret1"));
    type(signUp, "confirmPasswordField", QStringLiteral("secret2"));
    press(signUp, "submitButton");
    ok = save(&window, folder, QStringLiteral("signup-validation")) && ok;

    // Uncovers the admin menu, so the notice appears over it as it would after a real sign-up.
    stack->pop();
    stack->showNotice(
        QCoreApplication::translate("RegisteredCust", "Account Created Successfully"));
    ok = save(&window, folder, QStringLiteral("admin-account-created")) && ok;
    stack->noticeBar()->dismiss();

    // The toll-gate forms: nothing is written, Submit is pressed only where it cannot validate.
    auto *tollAdd = new TollDetails;
    stack->push(tollAdd);
    type(tollAdd, "cityField", QStringLiteral("Graz"));
    type(tollAdd, "locationField", QStringLiteral("A2 Gleisdorf West"));
    type(tollAdd, "priceField", QStringLiteral("12,50 EUR"));
    press(tollAdd, "truckButton");
    ok = save(&window, folder, QStringLiteral("toll-add-truck")) && ok;
    // Forms are popped after their pictures, so that the next one again goes over the admin menu.
    stack->pop();

    auto *tollInvalid = new TollDetails;
    stack->push(tollInvalid);
    // City and price stay empty, so the press ends in validation messages and nothing is sent.
    type(tollInvalid, "locationField", QStringLiteral("A9 Schober Pass"));
    press(tollInvalid, "submitButton");
    ok = save(&window, folder, QStringLiteral("toll-add-validation")) && ok;
    stack->pop();

    // The first and fourth arguments are the same id, just as key and id field agree in the
    // records made by charge().
    stack->push(new TollEdit(QStringLiteral("1717171717171717"), QStringLiteral("Salzburg"),
                             QStringLiteral("A10 Tauern Tunnel"),
                             QStringLiteral("1717171717171717"), QStringLiteral("13.50"),
                             QStringLiteral("car")));
    ok = save(&window, folder, QStringLiteral("toll-edit")) && ok;
    stack->pop();

    auto *registration = new RegisterVehicle;
    stack->push(registration);
    type(registration, "companyField", QStringLiteral("Volvo"));
    type(registration, "modelField", QStringLiteral("FH16 750"));
    type(registration, "plateField", QStringLiteral("GU 4711 T"));
    ok = save(&window, folder, QStringLiteral("register-vehicle")) && ok;
    // Two kinds of refusal in one picture: the emptied model fails as a required field, the plate
    // because of its slash. The company typed before stays valid.
    type(registration, "modelField", QString());
    type(registration, "plateField", QStringLiteral("W 123/AB"));
    press(registration, "submitButton");
    ok = save(&window, folder, QStringLiteral("register-vehicle-validation")) && ok;
    stack->pop();

    // Writes that fail: the input stays, and the notice says whether anything was saved.
    auto *unreachable = new RegisterVehicle;
    stack->push(unreachable);
    type(unreachable, "companyField", QStringLiteral("Volvo"));
    type(unreachable, "modelField", QStringLiteral("FH16 750"));
    type(unreachable, "plateField", QStringLiteral("GU 4711 T"));
    // Submit is not pressed. The notice is put up directly with the text for this error, over a
    // form that is still filled in.
    stack->showNotice(databaseErrorMessage(DatabaseError::NetworkError));
    ok = save(&window, folder, QStringLiteral("register-vehicle-unreachable")) && ok;
    stack->noticeBar()->dismiss();
    stack->pop();

    auto *maybeSaved = new TollDetails;
    stack->push(maybeSaved);
    type(maybeSaved, "cityField", QStringLiteral("Graz"));
    type(maybeSaved, "locationField", QStringLiteral("A2 Gleisdorf West"));
    type(maybeSaved, "priceField", QStringLiteral("12,50 EUR"));
    // Unlike the unreachable server above, a connection lost during a write leaves open whether
    // the entry was saved; this picture shows the wording for that case.
    stack->showNotice(databaseErrorMessage(DatabaseError::ConnectionLost));
    ok = save(&window, folder, QStringLiteral("toll-add-maybe-saved")) && ok;
    stack->noticeBar()->dismiss();
    stack->pop();

    // The record lists, fed by hand instead of by the database.
    DatabaseClient *offline = nullptr;
    // offline is a typed null pointer on purpose: it selects the constructor that takes a
    // database. A bare nullptr would fit a constructor taking only a parent widget just as well.
    auto *tollList = new DeleteToolGate(offline);
    stack->push(tollList);
    load(tollList, charges());
    ok = save(&window, folder, QStringLiteral("toll-list")) && ok;
    type(tollList, "searchField", QStringLiteral("graz"));
    ok = save(&window, folder, QStringLiteral("toll-list-search")) && ok;
    type(tollList, "searchField", QStringLiteral("Linz"));
    ok = save(&window, folder, QStringLiteral("toll-list-no-match")) && ok;
    // Clearing the search brings all the cards back, so the offline state is shown with a full
    // list.
    type(tollList, "searchField", QString());
    tollList->showConnectionState(
        Subscription::ConnectionState::Reconnecting,
        QCoreApplication::translate("StreamConnection", "The server cannot be reached."));
    ok = save(&window, folder, QStringLiteral("toll-list-offline")) && ok;
    stack->pop();

    auto *loading = new viewcharges(offline);
    stack->push(loading);
    // No records are loaded here, so the search has nothing to look through yet. That is a
    // different picture from a finished load without a match.
    loading->showConnectionState(Subscription::ConnectionState::Loading);
    type(loading, "searchField", QStringLiteral("graz"));
    ok = save(&window, folder, QStringLiteral("view-charges-loading")) && ok;
    stack->pop();

    // A list that is not connected says so where its cards would be.
    stack->push(new DeleteToolGate(offline));
    // load() is left out on purpose, so the list is still in the state it was built in.
    ok = save(&window, folder, QStringLiteral("toll-list-not-loaded")) && ok;
    stack->pop();

    // The longest notice the application shows, over the admin menu: it wraps, whole words.
    stack->showNotice(authErrorMessage(AuthError::OperationNotAllowed));
    ok = save(&window, folder, QStringLiteral("notice-long")) && ok;
    stack->noticeBar()->dismiss();

    auto *chargeLookUp = new viewcharges(offline);
    stack->push(chargeLookUp);
    load(chargeLookUp, charges());
    // The charges are loaded but nothing is typed, and this list shows no cards until something
    // is.
    ok = save(&window, folder, QStringLiteral("view-charges-empty")) && ok;
    // Capitals here, small letters in the administrator's list above: both find the same three
    // charges.
    type(chargeLookUp, "searchField", QStringLiteral("GRAZ"));
    ok = save(&window, folder, QStringLiteral("view-charges")) && ok;
    stack->pop();

    auto *vehicleLookUp = new registeredvehicle(offline);
    stack->push(vehicleLookUp);
    load(vehicleLookUp, vehicles());
    type(vehicleLookUp, "searchField", QStringLiteral("gu"));
    ok = save(&window, folder, QStringLiteral("registered-vehicle")) && ok;
    // The refusal comes after the records and the search are in place, so the picture shows a
    // working list being cut off, not one that never loaded.
    vehicleLookUp->showConnectionState(
        Subscription::ConnectionState::Refused,
        QCoreApplication::translate("LocationStream",
                                    "The database stopped sending this location: this account "
                                    "may no longer read it."));
    ok = save(&window, folder, QStringLiteral("registered-vehicle-stopped")) && ok;
    stack->pop();

    // A session the service ended (here: the account was deleted) leads back to the login.
    stack->push(new Login);
    // In the running application the same two steps, a login screen and then the message, come
    // from returnToLoginWhenSessionEnds().
    stack->showNotice(sessionEndedMessage(AuthError::UserNotFound));
    ok = save(&window, folder, QStringLiteral("session-ended")) && ok;
    stack->noticeBar()->dismiss();
    stack->pop();

    // The problem as the configuration's reader words it, in the app's language.
    DeploymentConfig unread;
    QString problem;
    // The text has no apiKey, so parsing it yields a problem, and only that wording is used
    // afterwards. The JSON is passed in directly, so the path named here need not exist.
    DeploymentConfig::parse(
        R"({"firebase": {"projectId": "p", "databaseURL": "https://p.firebaseio.com"},
                               "administratorAccounts": []})",
        QStringLiteral("/home/operator/.config/tollgate/tollgate.json"), &unread, &problem);
    stack->push(new ConfigProblem(problem));
    ok = save(&window, folder, QStringLiteral("config-problem")) && ok;

    // The smallest window the application allows.
    stack->push(new Login);
    // Done last because the default size is not restored afterwards. With --smallest the window
    // has this size already, and nothing changes.
    window.resize(window.minimumSize());
    ok = save(&window, folder, QStringLiteral("login-small-window")) && ok;
    stack->showNotice(authErrorMessage(AuthError::OperationNotAllowed));
    ok = save(&window, folder, QStringLiteral("notice-long-small-window")) && ok;

    return ok ? 0 : 1;
}
