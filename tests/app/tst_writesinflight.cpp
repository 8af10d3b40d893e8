#include "admin/tolldetails.h"
#include "appfixture.h"
#include "apptest.h"
#include "authclient.h"
#include "client/registervehicle.h"
#include "databaseclient.h"
#include "databaseerror.h"
#include "emulatorprocess.h"
#include "formsubmit.h"
#include "myapp.h"
#include "noticebar.h"

#include <QApplication>
#include <QJsonObject>
#include <QScopeGuard>

// Forms whose write is still under way when their user presses again, leaves the form or closes
// the window; the emulator is paused to hold the write in flight.

namespace {

const QString ClientEmail = QStringLiteral("owner@example.com");

const QString Added = QStringLiteral("Detail Added Successfully");
const QString Updated = QStringLiteral("Detail updated Successfully");
const QString Registered = QStringLiteral("Registered Successfully");

} // namespace

class TestWritesInFlight final : public QObject, private AppFixture {
    Q_OBJECT

public:
    TestWritesInFlight()
        // As for the forms' tests: rules that check no record's shape or owner.
        : AppFixture(ClientEmail, EmulatorProcess::SignedInRules)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void secondPressWritesOnceAndPushesOneMenu();
    void leftDuringTheWrite_data();
    void leftDuringTheWrite();
    void closedDuringTheWrite_data();
    void closedDuringTheWrite();
    void givenUpCloseAndLateAnswerStayExplained();
};

void TestWritesInFlight::initTestCase()
{
    // The close tests close the window; the test goes on.
    QApplication::setQuitOnLastWindowClosed(false);
    startBackend();
}

void TestWritesInFlight::init()
{
    openApp();
}

void TestWritesInFlight::cleanup()
{
    closeApp();
}

void TestWritesInFlight::cleanupTestCase()
{
    shutDownBackend();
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
    QCOMPARE(shownNotice(), FormSubmit::pendingNotice());
    QTest::qWait(NoticeBar::DurationMs + 500);
    QCOMPARE(shownNotice(), FormSubmit::pendingNotice()); // until the answer comes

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

// The server hangs while the window closes: the close is given up when the write times out, and
// what that means stays on the screen; when the server answers after all, the window says how
// the write ended, over whatever screen is shown.
void TestWritesInFlight::givenUpCloseAndLateAnswerStayExplained()
{
    DatabaseClient *database = DatabaseClient::instance();
    QVERIFY(database);
    database->setTransferTimeout(1500);
    const auto restore = qScopeGuard(
        [database] { database->setTransferTimeout(RestTransport::DefaultTransferTimeoutMs); });

    openMenu(true);
    // Signed in for sure before the server hangs (hashing a password can be slow on a busy
    // machine).
    QTRY_VERIFY_WITH_TIMEOUT(AuthClient::instance()->isSignedIn(), 30000);
    auto *form = qobject_cast<TollDetails *>(openFilledForm("add"));
    const QString id = form->entryId();
    QVERIFY(m_emulator.pause());
    click(form, "submitButton");
    QVERIFY(!m_app->close());
    const QString maybe = databaseErrorMessage(DatabaseError::Timeout);
    QTRY_COMPARE(shownNotice(), maybe);
    QVERIFY(!m_app->isClosing());
    QVERIFY(m_app->isVisible());
    QTest::qWait(NoticeBar::DurationMs + 500);
    QCOMPARE(shownNotice(), maybe);

    click(form, "backButton"); // the user goes on elsewhere; the notice stays
    QCOMPARE(shownNotice(), maybe);
    QVERIFY(m_emulator.resume());
    QTRY_COMPARE(shownNotice(),
                 QStringLiteral("A change that had no answer in time has been saved."));
    QVERIFY(stored("TollGatePrice").value(id).isObject());
    QTest::qWait(NoticeBar::DurationMs + 500);
    QVERIFY(m_app->navigation()->noticeBar()->isShowing());
    // A click on it is the user acting.
    QTest::mouseClick(m_app->navigation()->noticeBar(), Qt::LeftButton);
    QVERIFY(!m_app->navigation()->noticeBar()->isShowing());
}

QTEST_MAIN(TestWritesInFlight)
#include "tst_writesinflight.moc"
