#include "admin/tollgatecharges.h"
#include "appfixture.h"
#include "apptest.h"
#include "client/register_vehicle.h"
#include "databaseerror.h"
#include "emulatorprocess.h"
#include "myapp.h"

#include <QApplication>
#include <QJsonObject>

// Forms whose write is still under way when their user presses again, leaves the form or closes
// the window; the emulator is paused to hold the write in flight.

namespace {

const QString ClientEmail = QStringLiteral("inflight@example.com");
const QString Added = QStringLiteral("Detail Added Successfully");
const QString Updated = QStringLiteral("Detail updated Successfully");
const QString Registered = QStringLiteral("Registered Successfully");

} // namespace

class TestWritesInFlight final : public QObject, private AppFixture {
    Q_OBJECT

public:
    TestWritesInFlight()
        : AppFixture(ClientEmail, EmulatorProcess::SignedInRules)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void init() { openApp(); }
    void cleanup() { closeApp(); }
    void cleanupTestCase() { shutDownBackend(); }

    void secondPressWritesOnceAndPushesOneMenu();
    void leftDuringTheWrite_data();
    void leftDuringTheWrite();
    void closedDuringTheWrite_data();
    void closedDuringTheWrite();
};

void TestWritesInFlight::initTestCase()
{
    // The close tests close the window; the test goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    startBackend();
}

void TestWritesInFlight::secondPressWritesOnceAndPushesOneMenu()
{
    openMenu(false);
    click(top(), "registerVehicleTile");
    Screen *form = top();
    const QString plate = unique("DP ");
    typeInto(form, "companyField", "MAN");
    typeInto(form, "modelField", "first");
    typeInto(form, "plateField", plate);
    click(form, "submitButton");
    // Had a second write been sent, it would carry the changed model.
    typeInto(form, "modelField", "second");
    click(form, "submitButton");
    qobject_cast<RegisterVehicle *>(form)->registervehicle();

    QTRY_COMPARE(shownNotice(), Registered);
    QTest::qWait(1000);
    QCOMPARE(screens(),
             QStringList({"splash", "Login", "HomePage", "RegisterVehicle", "HomePage"}));
    QCOMPARE(stored("VehicleInfo").value(plate).toObject().value("model").toString(), "first");
}

void TestWritesInFlight::leftDuringTheWrite_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<bool>("saved");

    const QString refused = databaseErrorMessage(DatabaseError::PermissionDenied);
    QTest::newRow("registration saved") << "register" << false << Registered << true;
    QTest::newRow("entry added") << "add" << true << Added << true;
    QTest::newRow("entry refused") << "add" << false << refused << false;
    QTest::newRow("entry updated") << "edit" << true << Updated << false;
    QTest::newRow("account created")
        << "signup" << true << QStringLiteral("Account Created Successfully") << false;
    QTest::newRow("account refused")
        << "signup taken" << true << QStringLiteral("This e-mail address is already in use.")
        << false;
}

// The back arrow leaves a form whose write is under way: the write goes on, no screen moves when
// it is answered, and its outcome shows as a notice over the screen that was uncovered.
void TestWritesInFlight::leftDuringTheWrite()
{
    QFETCH(QString, form);
    QFETCH(bool, administrator);
    QFETCH(QString, notice);
    QFETCH(bool, saved);

    openMenu(administrator);
    Screen *menu = top();
    Screen *screen = openFilledForm(form);
    const auto writtenNow = written(screen);
    const QJsonValue before = writtenNow();
    QVERIFY(m_emulator.pause());
    click(screen, "submitButton");
    QVERIFY(!button(screen, "submitButton")->isEnabled());
    click(screen, "backButton");
    QCOMPARE(top(), menu);
    QCOMPARE(shownNotice(), QString());

    QVERIFY(m_emulator.resume());
    QTRY_COMPARE(shownNotice(), notice);
    QCOMPARE(top(), menu);
    QCOMPARE(screens().size(), 3); // splash, Login, the menu, nothing more
    if (saved)
        QVERIFY(writtenNow().isObject() && before.isUndefined());
}

void TestWritesInFlight::closedDuringTheWrite_data()
{
    QTest::addColumn<bool>("administrator");
    QTest::addColumn<bool>("saved");

    QTest::newRow("the write lands, then the window closes") << true << true;
    QTest::newRow("the write fails: the window stays, saying why") << false << false;
}

void TestWritesInFlight::closedDuringTheWrite()
{
    QFETCH(bool, administrator);
    QFETCH(bool, saved);

    openMenu(administrator);
    auto *form = qobject_cast<TollDetails *>(openFilledForm("add"));
    const QString id = form->entryId();
    QVERIFY(m_emulator.pause());
    click(form, "submitButton");

    QVERIFY(!m_app->close());
    QVERIFY(m_app->isVisible());
    QVERIFY(m_app->isClosing());
    QVERIFY(!m_app->navigation()->isEnabled());
    QCOMPARE(shownNotice(), QStringLiteral("Saving\u2026"));
    QVERIFY(!m_app->close()); // asked again: still waiting

    QVERIFY(m_emulator.resume());
    if (saved) {
        QTRY_VERIFY(!m_app->isVisible());
        QVERIFY(stored("TollGatePrice").value(id).isObject());
        return;
    }
    QTRY_COMPARE(shownNotice(), databaseErrorMessage(DatabaseError::PermissionDenied));
    QVERIFY(m_app->isVisible());
    QVERIFY(!m_app->isClosing());
    QVERIFY(m_app->navigation()->isEnabled());
    QCOMPARE(top(), form);
    // With nothing in flight, the window closes at once.
    QVERIFY(m_app->close());
}

QTEST_MAIN(TestWritesInFlight)
#include "tst_writesinflight.moc"
