/*
 * Drives the toll-gate and vehicle forms, plus sign-in and account creation in the focus test,
 * with simulated clicks and keys, and compares the fields, messages, notices and screen stack with
 * what is expected. Most tests sign in through openMenu, with true for the administrator's menu
 * and false for the customer's, open a form, fill it and press Submit. They then wait until the
 * stack or the notice changes, and only after that read the record back with stored(). The backend
 * is started once for the whole run, while the app window is opened and closed around each data
 * row.
 */
#include "admin/adminpage.h"
#include "admin/registeredcust.h"
#include "admin/tolldetails.h"
#include "admin/tolledit.h"
#include "appfixture.h"
#include "apptest.h"
#include "authclient.h"
#include "busybutton.h"
#include "busyindicator.h"
#include "client/homepage.h"
#include "client/registervehicle.h"
#include "databaseerror.h"
#include "emulatorprocess.h"
#include "recordlimits.h"
#include "tollgatecharge.h"

#include <QApplication>
#include <QJsonObject>
#include <QLineEdit>
#include <QMap>

namespace {

const QString ClientEmail = QStringLiteral("owner@example.com");
const QString ClientPassword = QStringLiteral("secret1");
const QString AdminEmail = QString::fromLatin1(EmulatorProcess::AdminEmail);

// Notices are compared with these as whole texts, so the letters have to agree exactly, down to
// the small "u" in "updated".
const QString Added = QStringLiteral("Detail Added Successfully");
const QString Updated = QStringLiteral("Detail updated Successfully");
const QString Registered = QStringLiteral("Registered Successfully");
// The plate serves as the key of its record under VehicleInfo, so a slash in it would read as one
// more level of the path. plateRule_data has a row for each sign named here.
const QString PlateSigns = QStringLiteral("A number plate cannot contain / . # $ [ or ]");
const QString PlateControls = QStringLiteral("A number plate cannot contain control characters");

// Stands for the screen that an edit hands over to.
class AfterEdit final : public Screen {
    Q_OBJECT
};

} // namespace

// QObject has to stay the first base, because moc requires it. AppFixture is a private base: its
// helpers and m_app are there for the tests and are not part of the class's public face.
class TestForms final : public QObject, private AppFixture {
    Q_OBJECT

public:
    TestForms()
        // The tests seed records of older or broken shapes, which the shipped rules refuse.
        : AppFixture(ClientEmail, EmulatorProcess::SignedInRules)
    {
    }

private Q_SLOTS:
    // Qt Test calls these four by name: initTestCase and cleanupTestCase once for the run, init
    // and cleanup around each data row. A slot ending in _data fills the table for the slot of the
    // same name without that ending, and is not run as a test itself.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void addValidation_data();
    void addValidation();
    void addEntry_data();
    void addEntry();
    void backFromTheAddFormWritesNothing();

    void editEntry_data();
    void editEntry();

    void refusedWriteKeepsTheForm_data();
    void refusedWriteKeepsTheForm();

    void fieldLimit_data();
    void fieldLimit();
    void plateRule_data();
    void plateRule();
    void registrationDrivenByTheUser();
    void reRegisteringReplacesTheRecord();
    void focusAfterFailure_data();
    void focusAfterFailure();

    void keyboard_data();
    void keyboard();
};

void TestForms::initTestCase()
{
    startBackend();
}

void TestForms::init()
{
    // Each data row gets a newly opened app, which is why the expected stacks below all begin with
    // "splash" and "Login".
    openApp();
}

void TestForms::cleanup()
{
    closeApp();
}

void TestForms::cleanupTestCase()
{
    shutDownBackend();
}

void TestForms::addValidation_data()
{
    // The two lists run in parallel: entry i of both belongs to field i of the names in
    // addValidation. An empty message means that nothing may show under that field.
    QTest::addColumn<QStringList>("texts");    // city, location, price
    QTest::addColumn<QStringList>("messages"); // under the same three

    const QString city = QStringLiteral("Please enter City");
    const QString location = QStringLiteral("Please enter Location");
    const QString price = QStringLiteral("Please enter Price");
    QTest::newRow("all empty") << QStringList({"", "", ""}) << QStringList({city, location, price});
    // A text made only of blanks or tabs counts as missing, while " G " in the last row passes
    // because something remains once the blanks are set aside. The price is checked for presence
    // only, so "0" is enough.
    QTest::newRow("blanks are empty")
        << QStringList({"  ", "A2 north", " \t"}) << QStringList({city, "", price});
    QTest::newRow("only the price missing")
        << QStringList({"Graz", "A2 north", ""}) << QStringList({"", "", price});
    QTest::newRow("one letter within blanks is enough")
        << QStringList({" G ", "", "0"}) << QStringList({"", location, ""});
}

void TestForms::addValidation()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, messages);

    openMenu(true);
    click(top(), "addTollGateTile");
    auto *form = qobject_cast<TollDetails *>(top());
    QVERIFY(form);
    const QStringList names = {"cityField", "locationField", "priceField"};
    // setText puts the tab of " \t" into the field as it is. Sent as a key press, Tab would move
    // the focus to the next field instead.
    for (int i = 0; i < names.size(); ++i)
        field(form, names.at(i))->setText(texts.at(i));
    click(form, "truckButton");
    click(form, "submitButton");

    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(messageUnder(form, names.at(i)), messages.at(i));
    // Submit is disabled while a write is under way, so an enabled button right after the click
    // shows that none was started.
    QVERIFY(button(form, "submitButton")->isEnabled());
    // That nothing happens gives no signal to wait for, so the test leaves a wrongly started write
    // some time to arrive before it looks at the stack and the database.
    QTest::qWait(200);
    QCOMPARE(top(), form);
    QVERIFY(!stored("TollGatePrice").contains(form->entryId()));
}

void TestForms::addEntry_data()
{
    QTest::addColumn<QStringList>("texts");   // city, location, price as typed
    QTest::addColumn<QStringList>("presses"); // type buttons, in order
    // The type expected in the record: "car" or "truck" as the last button pressed decides, and an
    // empty text when none was pressed. Submitting without a type is allowed.
    QTest::addColumn<QString>("vehicle");

    const QStringList plain = {"Graz", "A2 Gleisdorf", "12"};
    QTest::newRow("no type chosen") << plain << QStringList() << "";
    QTest::newRow("Car stores lower case") << plain << QStringList({"carButton"}) << "car";
    QTest::newRow("truck") << plain << QStringList({"truckButton"}) << "truck";
    QTest::newRow("Car then truck")
        << plain << QStringList({"carButton", "truckButton"}) << "truck";
    QTest::newRow("texts kept as typed") << QStringList({" Wien ", "Tangente Ost", "12,50 EUR"})
                                         << QStringList({"carButton"}) << "car";
}

void TestForms::addEntry()
{
    QFETCH(QStringList, texts);
    QFETCH(QStringList, presses);
    QFETCH(QString, vehicle);

    openMenu(true);
    Screen *menu = top();
    click(menu, "addTollGateTile");
    auto *form = qobject_cast<TollDetails *>(top());
    QVERIFY(form);
    QVERIFY(showsBackControl(form));
    QCOMPARE(form->titleBar()->title(), "Add Toll Gate Details");
    // The form has its id from the start and writes the entry under it. It is read here because
    // the form leaves the stack once the entry is saved.
    const QString id = form->entryId();
    QCOMPARE(id.size(), 16);

    typeInto(form, "cityField", texts.at(0));
    typeInto(form, "locationField", texts.at(1));
    typeInto(form, "priceField", texts.at(2));
    for (const QString &name : presses)
        click(form, name);
    // The choice shows: only the button of the stored type is checked.
    QCOMPARE(button(form, "carButton")->isChecked(), vehicle == "car");
    QCOMPARE(button(form, "truckButton")->isChecked(), vehicle == "truck");

    click(form, "submitButton");
    // Looked at straight after the click, before the waiting below lets the reply come in. The
    // disabled button keeps a second press from sending the entry again, and the indicator shows
    // that work is going on.
    auto *submit = form->findChild<BusyButton *>("submitButton");
    QVERIFY(!submit->isEnabled());
    QVERIFY(submit->findChild<BusyIndicator *>("busyIndicator")->isVisible());

    // After saving, a new AdminPage takes the form's place. The first menu stays beneath it at
    // index 2, so the stack holds two screens of that name and the pointers have to tell them
    // apart.
    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "AdminPage"}));
    QCOMPARE(m_app->navigation()->screens().at(2), menu);
    QVERIFY(top() != menu);
    QCOMPARE(shownNotice(), Added);
    // Comparing the whole object also catches a missing or an additional field. The texts are
    // expected unchanged: " Wien " keeps its blanks, and the price is stored as text, so "12,50
    // EUR" is valid.
    QCOMPARE(stored("TollGatePrice").value(id).toObject(), QJsonObject({{"id", id},
                                                                        {"city", texts.at(0)},
                                                                        {"location", texts.at(1)},
                                                                        {"vehicle", vehicle},
                                                                        {"price", texts.at(2)}}));
}

// The id is taken from the open form, so the test can look for exactly the entry that leaving by
// Back might have written. The menu pointer stays usable because Back returns to the same menu and
// does not build a new one.
void TestForms::backFromTheAddFormWritesNothing()
{
    openMenu(true);
    Screen *menu = top();
    click(menu, "addTollGateTile");
    auto *form = qobject_cast<TollDetails *>(top());
    const QString id = form->entryId();
    typeInto(form, "cityField", "Linz");
    click(form, "backButton");
    QCOMPARE(top(), menu);
    QTest::qWait(200);
    QVERIFY(!stored("TollGatePrice").contains(id));

    // A new form has a new id and empty fields.
    click(menu, "addTollGateTile");
    auto *second = qobject_cast<TollDetails *>(top());
    QVERIFY(second->entryId() != id);
    QCOMPARE(field(second, "cityField")->text(), QString());
}

// In listedId, "KEY" is replaced in editEntry by the key generated for the row, and the record
// stores it as its id. "null" leaves the record without an id and passes that very text to the
// form. Anything else is stored as an id that differs from the key.
void TestForms::editEntry_data()
{
    QTest::addColumn<QJsonObject>("record"); // as stored before the edit; no "id" key: none
    QTest::addColumn<QString>("listedId");   // the id text as the list read it
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<QString>("newPrice");
    QTest::addColumn<QString>("vehicle"); // stored afterwards
    QTest::addColumn<bool>("withNext");

    const QJsonObject truck = {
        {"city", "Graz"}, {"location", "A9"}, {"vehicle", "truck"}, {"price", "30"}};
    // The additional field shows that an edit changes single fields and does not write the whole
    // record anew, which would drop "note". Registering a vehicle again does replace its record,
    // as reRegisteringReplacesTheRecord checks.
    QJsonObject withNote = truck;
    withNote.insert("note", "kept by others");
    QTest::newRow("type kept, sixth field kept") << withNote << "KEY" << QStringList() << "35"
                                                 << "truck" << true;
    QTest::newRow("type changed") << truck << "KEY" << QStringList({"carButton"}) << "30"
                                  << "car" << true;
    // Two cases in one row: the text "null" must not be used as a key, and an emptied price is
    // stored as an empty text.
    QTest::newRow("record without id gets its key") << truck << "null" << QStringList() << ""
                                                    << "truck" << true;
    QTest::newRow("id differing from the key is set to it")
        << truck << "someOtherId" << QStringList() << "31"
        << "truck" << false;
    // "bus" matches neither button, so both start unchecked. As long as neither is pressed, the
    // edit has to leave the stored type alone and not clear it.
    QJsonObject oddType = truck;
    oddType.insert("vehicle", "bus");
    QTest::newRow("unknown type kept, no button checked")
        << oddType << "KEY" << QStringList() << "30"
        << "bus" << false;
}

// Stores a record, edits it through the form and compares the whole result. In the row with
// "someOtherId" and a generated key K, the record lies under K with the wrong id. Afterwards K
// holds id K and price "31", and nothing lies under "someOtherId".
void TestForms::editEntry()
{
    QFETCH(QJsonObject, record);
    QFETCH(QString, listedId);
    QFETCH(QStringList, presses);
    QFETCH(QString, newPrice);
    QFETCH(QString, vehicle);
    QFETCH(bool, withNext);

    const QString key = TollGateCharge::newId();
    // QFETCH makes local variables, so changing listedId and record here leaves the data table as
    // it was.
    if (listedId == "KEY") {
        listedId = key;
        record.insert("id", key);
    } else if (listedId != "null") {
        record.insert("id", listedId);
    }
    QVERIFY(write("TollGatePrice/" + key, record));

    openMenu(true);
    Screen *menu = top();
    // The key and the listed id are passed separately. The write has to go to the key, whatever
    // the id text says.
    auto *form = new TollEdit(key, record.value("city").toString(),
                              record.value("location").toString(), listedId,
                              record.value("price").toString(), record.value("vehicle").toString());
    if (withNext)
        form->setNextScreen([] { return new AfterEdit; });
    m_app->navigation()->push(form);
    QVERIFY(showsBackControl(form));
    QCOMPARE(form->titleBar()->title(), "Edit Toll Gate Details");
    QCOMPARE(field(form, "cityField")->text(), record.value("city").toString());
    QCOMPARE(field(form, "locationField")->text(), record.value("location").toString());
    QCOMPARE(field(form, "priceField")->text(), record.value("price").toString());
    const QString before = record.value("vehicle").toString();
    QCOMPARE(button(form, "carButton")->isChecked(), before == "car");
    QCOMPARE(button(form, "truckButton")->isChecked(), before == "truck");

    typeInto(form, "priceField", newPrice); // an emptied field is allowed
    for (const QString &name : presses)
        click(form, name);
    click(form, "submitButton");
    QVERIFY(!button(form, "submitButton")->isEnabled());

    // With a next screen set, AfterEdit takes the form's place. Without one the form just goes,
    // and the menu that was there before is on top again.
    const QStringList after = withNext ? QStringList({"splash", "Login", "AdminPage", "AfterEdit"})
                                       : QStringList({"splash", "Login", "AdminPage"});
    QTRY_COMPARE(screens(), after);
    if (!withNext)
        QCOMPARE(top(), menu);
    QCOMPARE(shownNotice(), Updated);

    // Starts from the record as seeded, so city, location and "note" have to survive untouched.
    // Only id, price and vehicle are overwritten, and the id becomes the key even where it was
    // missing or different.
    QJsonObject expected = record;
    expected.insert("id", key);
    expected.insert("price", newPrice);
    expected.insert("vehicle", vehicle);
    const QJsonObject entries = stored("TollGatePrice");
    QCOMPARE(entries.value(key).toObject(), expected);
    QVERIFY(!entries.contains("null"));
    // For the rows with "KEY" the listed id is the key itself, where an entry is expected, so the
    // second half lets them pass.
    QVERIFY(!entries.contains(listedId) || listedId == key);
}

void TestForms::refusedWriteKeepsTheForm_data()
{
    QTest::addColumn<bool>("edit");
    QTest::newRow("add") << false;
    QTest::newRow("edit") << true;
}

// The form is pushed by the test itself, on top of the customer's menu, so that a write can be
// tried from an account that may not make it. The refusal has to leave the screen, the texts, the
// chosen type and a usable Submit button, so that nothing needs typing again.
void TestForms::refusedWriteKeepsTheForm()
{
    QFETCH(bool, edit);

    // A client's account may not write toll-gate entries.
    openMenu(false);
    QString key = TollGateCharge::newId();
    Screen *form = nullptr;
    if (edit) {
        form = new TollEdit(key, "Graz", "A9", key, "30", "car");
    } else {
        auto *details = new TollDetails;
        key = details->entryId(); // where the refused entry would have gone
        form = details;
    }
    m_app->navigation()->push(form);
    // Taken after the push, so it includes the form. The same list after the refusal means that
    // the form neither closed nor gave way to another screen.
    const QStringList stack = screens();
    typeInto(form, "cityField", "Salzburg");
    typeInto(form, "locationField", "A10");
    typeInto(form, "priceField", "9");
    click(form, "truckButton");
    click(form, "submitButton");

    QTRY_COMPARE(shownNotice(), databaseErrorMessage(DatabaseError::PermissionDenied));
    QCOMPARE(screens(), stack);
    QCOMPARE(field(form, "cityField")->text(), "Salzburg");
    QCOMPARE(field(form, "locationField")->text(), "A10");
    QCOMPARE(field(form, "priceField")->text(), "9");
    QVERIFY(button(form, "truckButton")->isChecked());
    QVERIFY(button(form, "submitButton")->isEnabled());
    // A missing key reads as undefined, which differs from a stored null. Neither case has an
    // entry beforehand, so a refused edit must not have created one either.
    QVERIFY(stored("TollGatePrice").value(key).isUndefined());
}

void TestForms::fieldLimit_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit");

    // The limits come from RecordLimits, so a changed limit carries over to these rows by itself.
    // What they check is that the fields enforce it.
    QTest::newRow("add: city") << "add"
                               << "cityField" << RecordLimits::ChargeCity;
    QTest::newRow("add: location") << "add"
                                   << "locationField" << RecordLimits::ChargeLocation;
    QTest::newRow("edit: price") << "edit"
                                 << "priceField" << RecordLimits::ChargePrice;
    QTest::newRow("register: company") << "register"
                                       << "companyField" << RecordLimits::VehicleCompany;
    QTest::newRow("register: model") << "register"
                                     << "modelField" << RecordLimits::VehicleModel;
}

// A text longer than the database takes is stopped in the field, with the reason under it, before
// anything is sent; the text that fits is saved.
void TestForms::fieldLimit()
{
    QFETCH(QString, form);
    QFETCH(QString, name);
    QFETCH(int, limit);

    // Only the "register" rows use the customer's menu; "add" and "edit" need the administrator's
    // account for the save at the end.
    openMenu(form != u"register");
    Screen *screen = openFilledForm(form);
    QLineEdit *edit = field(screen, name);
    QCOMPARE(edit->maxLength(), limit);
    // Traced with a limit of 10: nine "x" fit without a message. Inserting "yz" adds only the "y",
    // which makes ten, and the message appears. Backspace goes back to nine and clears it. Typing
    // "yz" again lets the "y" in, stops the "z" and brings the message back.
    edit->clear();
    QTest::keyClicks(edit, QString(limit - 1, QLatin1Char('x')));
    QCOMPARE(messageUnder(screen, name), QString());
    // A paste that does not fit is cut, and the field says why.
    edit->insert(QStringLiteral("yz"));
    QCOMPARE(edit->text().size(), limit);
    const QString full = QStringLiteral("No more than %1 characters fit here").arg(limit);
    QCOMPARE(messageUnder(screen, name), full);
    QTest::keyClick(edit, Qt::Key_Backspace);
    QCOMPARE(messageUnder(screen, name), QString());
    QTest::keyClicks(edit, QStringLiteral("yz"));
    QCOMPARE(edit->text(), QString(limit - 1, QLatin1Char('x')) + QLatin1Char('y'));
    QCOMPARE(messageUnder(screen, name), full);

    const QString typed = edit->text();
    // Has to be asked for before the click, while the form still exists. It gives back a function,
    // which is called after saving, when the form may no longer be used.
    const auto writtenNow = written(screen);
    click(screen, "submitButton"); // the form goes once saved
    // This compares pointers only and does not touch the form, which may already be gone.
    QTRY_VERIFY(top() != screen);
    if (form != u"edit") {
        const QString key = name.chopped(5); // "cityField" -> "city"
        QCOMPARE(writtenNow().toObject().value(key).toString(), typed);
    }
}

void TestForms::plateRule_data()
{
    QTest::addColumn<QString>("plate");
    QTest::addColumn<QString>("message"); // empty: registered

    const QString required = QStringLiteral("Please enter your Vehicle Number Plate");
    QTest::newRow("empty") << "" << required;
    QTest::newRow("blanks only") << "   " << required;
    QTest::newRow("slash") << "W 12/3" << PlateSigns;
    QTest::newRow("dot") << "W.123" << PlateSigns;
    QTest::newRow("hash") << "#W123" << PlateSigns;
    QTest::newRow("dollar") << "W$123" << PlateSigns;
    QTest::newRow("opening bracket") << "W[123" << PlateSigns;
    QTest::newRow("closing bracket") << "W123]" << PlateSigns;
    QTest::newRow("tab") << "W\t123" << PlateControls;
    QTest::newRow("delete character") << QStringLiteral("W123\x7f") << PlateControls;
    // Accepted plates go through unique(), so each row has a key of its own; refused ones need
    // none, as nothing is stored for them. The last blank is added outside the call, so that the
    // plate is sure to end with one.
    QTest::newRow("blanks around and inside") << unique(" AB 1 ") + " "
                                              << "";
    QTest::newRow("Cyrillic") << unique(QStringLiteral("ЖК 77-")) << "";
    QTest::newRow("Japanese") << unique(QStringLiteral("品川 500 あ ")) << "";
    QTest::newRow("other signs") << unique(QStringLiteral("!@%^&*()-+=,;:'\"<>?")) << "";
}

void TestForms::plateRule()
{
    QFETCH(QString, plate);
    QFETCH(QString, message);

    openMenu(false);
    click(top(), "registerVehicleTile");
    Screen *form = top();
    QVERIFY(qobject_cast<RegisterVehicle *>(form));
    typeInto(form, "companyField", "Steyr");
    typeInto(form, "modelField", "680");
    field(form, "plateField")->setText(plate);
    // Makes sure that the field took the text unchanged, tab and delete character included.
    // Otherwise the rule would be tried on a different plate from the one in the row.
    QCOMPARE(field(form, "plateField")->text(), plate);
    click(form, "submitButton");
    QCOMPARE(messageUnder(form, "plateField"), message);
    QCOMPARE(messageUnder(form, "companyField"), QString());

    if (!message.isEmpty()) {
        QVERIFY(button(form, "submitButton")->isEnabled());
        // A refused plate must start no registration, so the test waits a little and then expects
        // the form still on top. Only accepted plates go on to the database check.
        QTest::qWait(200);
        QCOMPARE(top(), form);
        return;
    }
    QTRY_COMPARE(screens(),
                 QStringList({"splash", "Login", "HomePage", "RegisterVehicle", "HomePage"}));
    // Stored as typed, blanks included, as key and as noplate.
    QCOMPARE(stored("VehicleInfo").value(plate).toObject(),
             QJsonObject({{"company", "Steyr"}, {"model", "680"}, {"noplate", plate}}));
}

void TestForms::registrationDrivenByTheUser()
{
    openMenu(false);
    Screen *menu = top();
    click(menu, "registerVehicleTile");
    Screen *form = top();
    QVERIFY(showsBackControl(form));
    QCOMPARE(form->titleBar()->title(), "Register Vehicle");

    // Messages appear only when Submit is pressed.
    click(form, "submitButton");
    QCOMPARE(messageUnder(form, "companyField"), "Please enter your Vehicle Company Name");
    QCOMPARE(messageUnder(form, "modelField"), "Please enter your Vehicle Model");
    QCOMPARE(messageUnder(form, "plateField"), "Please enter your Vehicle Number Plate");

    const QString plate = unique("G ");
    typeInto(form, "companyField", "Skoda");
    typeInto(form, "modelField", "Octavia Combi");
    typeInto(form, "plateField", plate);
    // Typing a plate does not clear the message. It stays until the next Submit checks the fields
    // again, as the company's message does below.
    QCOMPARE(messageUnder(form, "plateField"), "Please enter your Vehicle Number Plate");
    click(form, "submitButton");
    QCOMPARE(messageUnder(form, "companyField"), QString());
    QVERIFY(!button(form, "submitButton")->isEnabled());

    // Unlike the new toll-gate entry, this form stays in the stack, and a second HomePage is
    // pushed on top of it. That keeps the form pointer valid for the last check of this test.
    QTRY_COMPARE(screens(),
                 QStringList({"splash", "Login", "HomePage", "RegisterVehicle", "HomePage"}));
    QCOMPARE(shownNotice(), Registered);
    // The new menu offers no way back, although the filled form lies right beneath it.
    QVERIFY(!showsBackControl(top()));
    QCOMPARE(stored("VehicleInfo").value(plate).toObject(),
             QJsonObject({{"company", "Skoda"}, {"model", "Octavia Combi"}, {"noplate", plate}}));
    // Its owner, the signed-in customer, is recorded beside it.
    QCOMPARE(stored("VehicleOwners").value(plate).toString(), AuthClient::instance()->uid());
    // The form beneath keeps its texts.
    QCOMPARE(field(form, "plateField")->text(), plate);
}

// The seeded record has a fourth field, "colour", and the comparison at the end has no place for
// it. Registering the same plate again therefore has to write the whole record and not merge into
// the old one.
void TestForms::reRegisteringReplacesTheRecord()
{
    const QString plate = unique("AB 123 ");
    QVERIFY(write(
        "VehicleInfo/" + plate,
        QJsonObject{{"company", "Old"}, {"model", "Old"}, {"noplate", plate}, {"colour", "red"}}));
    openMenu(false);
    click(top(), "registerVehicleTile");
    Screen *form = top();
    typeInto(form, "companyField", "Volvo");
    typeInto(form, "modelField", "FH16");
    typeInto(form, "plateField", plate);
    click(form, "submitButton");
    QTRY_COMPARE(shownNotice(), Registered);
    QCOMPARE(stored("VehicleInfo").value(plate).toObject(),
             QJsonObject({{"company", "Volvo"}, {"model", "FH16"}, {"noplate", plate}}));
}

void TestForms::focusAfterFailure_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<QString>("failure"); // how it is made to fail
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("typedInto"); // the field that a typed "x" lands in, "" none

    QTest::newRow("sign-in, wrong password") << "login"
                                             << "wrong password"
                                             << "passwordField"
                                             << "passwordField";
    QTest::newRow("admin sign-in, not an administrator") << "login"
                                                         << "not administrator"
                                                         << "passwordField"
                                                         << "passwordField";
    QTest::newRow("sign-in, e-mail missing") << "login"
                                             << "empty email"
                                             << "emailField"
                                             << "emailField";
    QTest::newRow("new entry refused") << "add"
                                       << "client"
                                       << "submitButton"
                                       << "";
    QTest::newRow("new entry, city missing") << "add"
                                             << "empty city"
                                             << "cityField"
                                             << "cityField";
    QTest::newRow("edit refused") << "edit"
                                  << "client"
                                  << "submitButton"
                                  << "";
    QTest::newRow("registration, signed out") << "register"
                                              << "signed out"
                                              << "submitButton"
                                              << "";
    QTest::newRow("registration, plate missing") << "register"
                                                 << "empty plate"
                                                 << "plateField"
                                                 << "plateField";
    // No branch in focusAfterFailure compares with "taken". The form name "signup taken", handed
    // to openFilledForm, is what selects this case.
    QTest::newRow("account, address taken") << "signup taken"
                                            << "taken"
                                            << "submitButton"
                                            << "";
}

// After a failed submit the focus is where the next key should go: the password (selected) after
// a failed sign-in, the first field with a message after a refused input, else the button that
// submitted, so that Space tries again. Never a field in which a password would show.
void TestForms::focusAfterFailure()
{
    QFETCH(QString, form);
    QFETCH(QString, failure);
    QFETCH(QString, focus);
    QFETCH(QString, typedInto);

    // Qt reports a focus widget only while a window of the application is active, so without this
    // step the focus checks would have nothing to look at.
    QApplication::setActiveWindow(m_app.get());
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    Screen *screen = nullptr;
    QString submit = QStringLiteral("submitButton");
    if (form == u"login") {
        screen = top();
        typeInto(screen, "emailField", failure == u"empty email" ? QString() : ClientEmail);
        typeInto(screen, "passwordField",
                 failure == u"wrong password" ? QStringLiteral("wrong1") : ClientPassword);
        submit = failure == u"not administrator" ? "adminLoginButton" : "userLoginButton";
    } else {
        // Only the "client" rows sign in as the customer, whose write is then refused. The
        // registration and account rows start from the administrator's menu.
        openMenu(failure != u"client");
        screen = openFilledForm(form);
        if (failure == u"empty city")
            typeInto(screen, "cityField", QString());
        if (failure == u"empty plate")
            typeInto(screen, "plateField", QString());
        // Signs out only after the form is open and filled, so that the submit itself is what
        // fails.
        if (failure == u"signed out")
            AuthClient::instance()->signOut();
    }
    // The texts before submitting, by field name. They are compared at the end to show that the
    // failure and the typed "x" changed no other field.
    QMap<QString, QString> texts;
    for (const QLineEdit *edit : screen->findChildren<QLineEdit *>())
        texts.insert(edit->objectName(), edit->text());

    // Pressed from the keyboard, as the fault showed itself.
    button(screen, submit)->setFocus();
    QTest::keyClick(button(screen, submit), Qt::Key_Space);
    // Refusals by the server, and the sign-in rows, are waited for until a notice or a message
    // shows. The rows with an empty city or plate are skipped, since the form refuses those by
    // itself during the press.
    if (!typedInto.endsWith("Field") || form == u"login") {
        QTRY_VERIFY(!notice(m_app->navigation()).isEmpty() ||
                    !messageUnder(screen, focus).isEmpty());
    }
    // While the submit runs the button is disabled, and Qt moves the focus away from a widget that
    // gets disabled. The screen therefore has to set the focus again once the answer is in, which
    // is what the next check waits for.
    QTRY_VERIFY(button(screen, submit)->isEnabled());
    QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
    // Null when the focus is on a button, so it is used only in the password case.
    auto *focused = qobject_cast<QLineEdit *>(QApplication::focusWidget());
    if (focus == u"passwordField") {
        QCOMPARE(focused->selectedText(), texts.value(focus));
        QCOMPARE(focused->echoMode(), QLineEdit::Password);
    }

    // Where the "x" lands shows what the focus means to the user. In the password field it
    // replaces the selection, so "wrong1" becomes "x". In the empty city field it is added to
    // nothing, which also gives "x". With the focus on a button, every field keeps its text.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    for (const QLineEdit *edit : screen->findChildren<QLineEdit *>()) {
        const QString expected =
            edit->objectName() == typedInto
                ? (focus == u"passwordField" ? QStringLiteral("x") : texts.value(typedInto) + "x")
                : texts.value(edit->objectName());
        QCOMPARE(edit->text(), expected);
    }
    if (focus == submit) {
        // Space tries again.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        // The button being disabled again proves that Space started a second attempt. That one
        // fails too and has to bring the focus back to the same place.
        QVERIFY(!button(screen, submit)->isEnabled());
        QTRY_VERIFY(button(screen, submit)->isEnabled());
        QTRY_COMPARE(QApplication::focusWidget()->objectName(), focus);
    }
    QCOMPARE(top(), screen);
}

void TestForms::keyboard_data()
{
    QTest::addColumn<QString>("screen");
    QTest::addColumn<QStringList>("order"); // from the first field on

    const QStringList toll = {"cityField", "locationField", "priceField",
                              "carButton", "truckButton",   "submitButton"};
    QTest::newRow("add") << "TollDetails" << toll;
    QTest::newRow("edit") << "TollEdit" << toll;
    QTest::newRow("registration") << "RegisterVehicle"
                                  << QStringList({"companyField", "modelField", "plateField",
                                                  "submitButton"});
}

// Nobody signs in here: the form is pushed onto the newly opened app, because the test sends
// nothing to the database.
void TestForms::keyboard()
{
    QFETCH(QString, screen);
    QFETCH(QStringList, order);

    Screen *form = nullptr;
    if (screen == "TollDetails")
        form = new TollDetails;
    else if (screen == "TollEdit")
        form = new TollEdit("k", "", "", "k", "", "");
    else
        form = new RegisterVehicle;
    m_app->navigation()->push(form);
    QApplication::setActiveWindow(m_app.get());
    QVERIFY(QTest::qWaitForWindowActive(m_app.get()));
    // The focus is given to the screen as a whole, which has to pass it on to its first field.
    form->setFocus();
    QCOMPARE(QApplication::focusWidget()->objectName(), order.constFirst());
    for (qsizetype i = 1; i < order.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget()->objectName(), order.at(i));
    }

    // Enter in a field submits nothing: no validation runs, so no message shows.
    for (const QString &name : order) {
        if (!name.endsWith("Field"))
            continue;
        field(form, name)->setFocus();
        // Return is the main key and Enter the one on the number pad. Qt tells them apart, so both
        // are tried.
        QTest::keyClick(field(form, name), Qt::Key_Return);
        QTest::keyClick(field(form, name), Qt::Key_Enter);
    }
    // The edit form is left out because it accepts an emptied price, as editEntry shows, so a
    // missing message there would prove little.
    if (screen != "TollEdit") {
        for (const QString &name : order) {
            if (name.endsWith("Field"))
                QCOMPARE(messageUnder(form, name), QString());
        }
    }
    QCOMPARE(top(), form);
    // A submit under way would have disabled the button, so this also covers the edit form, which
    // the message check skips.
    QVERIFY(button(form, "submitButton")->isEnabled());
}

// The include below is needed because classes with Q_OBJECT are defined in this source file and
// not in a header.
QTEST_MAIN(TestForms)
#include "tst_forms.moc"
