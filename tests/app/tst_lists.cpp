#include "admin/adminpage.h"
#include "admin/deletetoolgate.h"
#include "admin/tolledit.h"
#include "appfixture.h"
#include "apptest.h"
#include "authclient.h"
#include "client/homepage.h"
#include "client/registeredvehicle.h"
#include "client/viewcharges.h"
#include "connectionbadge.h"
#include "databaseerror.h"
#include "emulatorprocess.h"
#include "livelist.h"
#include "recordcarddelegate.h"
#include "recordlistscreen.h"
#include "searchablerecordlist.h"
#include "streamregistry.h"
#include "tollgatecharge.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QListView>
#include <QScopeGuard>
#include <QUuid>

#include <algorithm>

namespace {

using Button = RecordCardDelegate::Button;

const QString ClientEmail = QStringLiteral("lookup@example.com");
const QString ClientPassword = QStringLiteral("secret1");
const QString AdminEmail = QString::fromLatin1(EmulatorProcess::AdminEmail);

// Eight letters and digits that no other test uses, upper case.
QString token()
{
    return QUuid::createUuid().toString(QUuid::Id128).left(8).toUpper();
}

QJsonObject charge(const QString &id, const QString &city, const QString &location,
                   const QString &price, const QString &vehicle = QStringLiteral("car"))
{
    QJsonObject record{
        {"city", city}, {"location", location}, {"price", price}, {"vehicle", vehicle}};
    if (!id.isNull())
        record.insert("id", id);
    return record;
}

QJsonObject vehicle(const QString &plate, const QString &company, const QString &model)
{
    return {{"company", company}, {"model", model}, {"noplate", plate}};
}

Subscription::ConnectionState connectionState(const Screen *screen)
{
    return qobject_cast<const RecordListScreen *>(screen)->connectionBadge()->state();
}

QStringList sorted(QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

QString statusLine(const Screen *screen)
{
    return qobject_cast<const RecordListScreen *>(screen)->recordList()->statusText();
}

QListView *listView(const Screen *screen)
{
    return screen->findChild<QListView *>(QStringLiteral("recordList"));
}

// The index of the shown card of key, invalid when none is shown.
QModelIndex cardOf(const Screen *screen, const QString &key)
{
    const QAbstractItemModel *model = listView(screen)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data(LiveList::KeyRole).toString() == key)
            return index;
    }
    return {};
}

// The keys of the shown cards, in order; only those of keys when that is given.
QStringList shownKeys(const Screen *screen, const QStringList &keys = {})
{
    QStringList shown;
    const QAbstractItemModel *model = listView(screen)->model();
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString key = model->index(row, 0).data(LiveList::KeyRole).toString();
        if (keys.isEmpty() || keys.contains(key))
            shown.append(key);
    }
    return shown;
}

QString shownField(const Screen *screen, const QString &key, const QString &field)
{
    const QModelIndex index = cardOf(screen, key);
    return index.isValid()
               ? index.data(LiveList::SnapshotRole).value<ChildSnapshot>().child(field).text()
               : QString();
}

// Whether the list has heard of the record of key, shown or not.
bool holds(const Screen *screen, const QString &key)
{
    const QList<ChildSnapshot> children =
        qobject_cast<const RecordListScreen *>(screen)->liveList()->children();
    return std::any_of(children.begin(), children.end(),
                       [&](const ChildSnapshot &child) { return child.key() == key; });
}

bool isLeaving(const Screen *screen, const QString &key)
{
    return cardOf(screen, key).data(LiveList::LeavingRole).toBool();
}

// Stamps, in slots on the shown model's signals, when the card of key starts leaving and when it
// goes, so that neither moment waits for a poll to notice it.
class LeaveStamps : public QObject {
public:
    LeaveStamps(const Screen *screen, const QString &key)
        : m_screen(screen)
        , m_key(key)
    {
        const QAbstractItemModel *model = listView(screen)->model();
        m_clock.start();
        connect(model, &QAbstractItemModel::dataChanged, this, [this] {
            if (m_started < 0 && isLeaving(m_screen, m_key))
                m_started = m_clock.elapsed();
        });
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                [this, model](const QModelIndex &, int first, int last) {
                    for (int row = first; row <= last && m_ended < 0; ++row)
                        if (model->index(row, 0).data(LiveList::KeyRole).toString() == m_key)
                            m_ended = m_clock.elapsed();
                });
    }
    bool started() const { return m_started >= 0; }
    bool ended() const { return m_ended >= 0; }
    // How long the card was shown leaving, -1 until it has gone.
    qint64 leftFor() const { return started() && ended() ? m_ended - m_started : -1; }

private:
    const Screen *m_screen;
    QString m_key;
    QElapsedTimer m_clock;
    qint64 m_started = -1;
    qint64 m_ended = -1;
};

bool isLoaded(const Screen *screen)
{
    const auto *list = qobject_cast<const RecordListScreen *>(screen);
    return list && list->liveList()->isLoaded();
}

// Presses a button of a card with the mouse, scrolling it into view first.
void pressOnCard(const Screen *screen, const QString &key, Button which)
{
    QListView *view = listView(screen);
    const QModelIndex index = cardOf(screen, key);
    QVERIFY2(index.isValid(), qPrintable("no card " + key));
    view->scrollTo(index);
    auto *delegate = qobject_cast<RecordCardDelegate *>(view->itemDelegate());
    const QPoint at = delegate->buttonRect(view->visualRect(index), which).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
}

void typeSearch(const Screen *screen, const QString &text)
{
    typeInto(screen, QStringLiteral("searchField"), text);
}

} // namespace

class TestLists final : public QObject, private AppFixture {
    Q_OBJECT

public:
    TestLists()
        // The tests seed records of older or broken shapes, which the shipped rules refuse.
        : AppFixture(ClientEmail, EmulatorProcess::SignedInRules)
    {
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void adminListFollowsOtherWriters();
    void filterByCity_data();
    void filterByCity();
    void deleteByKey_data();
    void deleteByKey();
    void refusedDeleteKeepsTheCard();
    void editReturnsToAFreshList_data();
    void editReturnsToAFreshList();
    void lookUps_data();
    void lookUps();
    void deletedAccountReturnsToLogin();
    void loadWaitingOnAHungServerSaysSo();
    void listSurvivesABackendRestart(); // restarts the emulator: keep last

private:
    // Opens a list screen from the menu's tile and waits until it has loaded.
    Screen *openList(const QString &tile);
};

void TestLists::initTestCase()
{
    startBackend();
}

void TestLists::init()
{
    openApp();
}

void TestLists::cleanup()
{
    closeApp();
}

void TestLists::cleanupTestCase()
{
    shutDownBackend();
}

Screen *TestLists::openList(const QString &tile)
{
    Screen *menu = top();
    click(menu, tile);
    Screen *list = top();
    if (list == menu || !qobject_cast<RecordListScreen *>(list))
        return nullptr;
    return QTest::qWaitFor([list] { return isLoaded(list); }, 10000) ? list : nullptr;
}

void TestLists::adminListFollowsOtherWriters()
{
    const QString city = "Graz " + token();
    const QString first = TollGateCharge::newId();
    const QString second = TollGateCharge::newId();
    QVERIFY(write("TollGatePrice/" + first, charge(first, city, "A2 Gleisdorf", "12")));
    QVERIFY(write("TollGatePrice/" + second, charge(second, city, "A9 Plabutsch", "9")));

    openMenu(true);
    Screen *menu = top();
    Screen *list = openList("viewTollGateTile");
    QVERIFY(qobject_cast<DeleteToolGate *>(list));
    QCOMPARE(list->titleBar()->title(), "View Toll Gate Details Page");
    QCOMPARE(list->titleBar()->titleAlignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    QVERIFY(showsBackControl(list));
    QCOMPARE(field(list, "searchField")->text(), QString());

    // Everything that was there, in key order, with nothing typed.
    QStringList mine = {first, second};
    QCOMPARE(shownKeys(list, mine), mine);
    QCOMPARE(shownField(list, first, "location"), "A2 Gleisdorf");

    // Another writer adds, changes and removes; the list follows without any action.
    const QString third = TollGateCharge::newId();
    mine.append(third);
    QVERIFY(write("TollGatePrice/" + third, charge(third, city, "S6 Semmering", "8", "truck")));
    QTRY_COMPARE(shownKeys(list, mine), mine);
    QVERIFY(write("TollGatePrice/" + first, charge(first, city, "A2 Gleisdorf", "14")));
    QTRY_COMPARE(shownField(list, first, "price"), "14");
    QVERIFY(write("TollGatePrice/" + second, QJsonValue::Null));
    QTRY_COMPARE(shownKeys(list, mine), QStringList({first, third}));

    click(list, "backButton");
    QCOMPARE(top(), menu);
}

void TestLists::filterByCity_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("search");
    QTest::addColumn<QList<int>>("shown"); // of Graz, GRAZBACH, Wien, the record without city

    QTest::newRow("admin: empty search shows all") << "viewTollGateTile"
                                                   << "" << QList<int>{0, 1, 2, 3};
    QTest::newRow("admin: lower case finds both cases") << "viewTollGateTile"
                                                        << "graz" << QList<int>{0, 1};
    QTest::newRow("admin: upper case finds both cases") << "viewTollGateTile"
                                                        << "GRAZ" << QList<int>{0, 1};
    QTest::newRow("admin: a part inside the name") << "viewTollGateTile"
                                                   << "zBa" << QList<int>{1};
    QTest::newRow("admin: a leading blank is part of the text") << "viewTollGateTile"
                                                                << " graz" << QList<int>{};
    QTest::newRow("admin: a missing city reads null") << "viewTollGateTile"
                                                      << "nul" << QList<int>{3};
    QTest::newRow("admin: no match") << "viewTollGateTile"
                                     << "Linz" << QList<int>{};
    QTest::newRow("client: empty search shows none") << "viewChargesTile"
                                                     << "" << QList<int>{};
    QTest::newRow("client: lower case finds both cases") << "viewChargesTile"
                                                         << "graz" << QList<int>{0, 1};
    QTest::newRow("client: a part inside the name") << "viewChargesTile"
                                                    << "IE" << QList<int>{2};
}

void TestLists::filterByCity()
{
    QFETCH(QString, tile);
    QFETCH(QString, search);
    QFETCH(QList<int>, shown);

    const QString tag = token();
    QStringList keys;
    const QList<QJsonObject> records = {
        charge({}, "Graz " + tag, "A2", "12"),
        charge({}, "GRAZBACH " + tag, "A9", "9"),
        charge({}, "Wien " + tag, "A23", "5"),
        QJsonObject{{"location", "B17"}, {"price", "2"}, {"vehicle", "car"}},
    };
    for (QJsonObject record : records) {
        keys.append(TollGateCharge::newId());
        record.insert("id", keys.constLast());
        QVERIFY(write("TollGatePrice/" + keys.constLast(), record));
    }

    openMenu(tile == "viewTollGateTile");
    Screen *list = openList(tile);
    QVERIFY(list);
    typeSearch(list, search);
    QStringList expected;
    for (int i : shown)
        expected.append(keys.at(i));
    QCOMPARE(shownKeys(list, keys), expected);
}

void TestLists::deleteByKey_data()
{
    QTest::addColumn<QString>("id"); // "KEY": the key itself; null: no id field
    QTest::addColumn<bool>("searching");

    QTest::newRow("id equal to the key") << "KEY" << false;
    QTest::newRow("no id field") << QString() << false;
    QTest::newRow("id naming another entry") << "OTHER" << false;
    QTest::newRow("while a search matches it alone") << "KEY" << true;
}

void TestLists::deleteByKey()
{
    QFETCH(QString, id);
    QFETCH(bool, searching);

    const QString city = "Linz " + token();
    const QString other = TollGateCharge::newId();
    const QString key = TollGateCharge::newId();
    if (id == "KEY")
        id = key;
    else if (id == "OTHER")
        id = other;
    QVERIFY(write("TollGatePrice/" + other, charge(other, "Steyr " + token(), "A7", "4")));
    QVERIFY(write("TollGatePrice/" + key, charge(id, city, "A1", "6")));

    openMenu(true);
    Screen *list = openList("viewTollGateTile");
    QVERIFY(list);
    if (searching) {
        typeSearch(list, city.toLower());
        QCOMPARE(shownKeys(list), QStringList({key}));
    }
    LeaveStamps stamps(list, key);
    pressOnCard(list, key, Button::Delete);

    // The card stays while the removal travels, then for a moment once it is reported.
    QTRY_VERIFY(stamps.started());
    QTRY_VERIFY(stamps.ended());
    QVERIFY2(stamps.leftFor() >= 200, qPrintable(QString::number(stamps.leftFor())));
    QVERIFY(!shownKeys(list).contains(key));
    QCOMPARE(top(), list);
    QCOMPARE(notice(m_app->navigation()), QString());
    if (searching)
        QCOMPARE(shownKeys(list), QStringList());

    const QJsonObject entries = stored("TollGatePrice");
    QVERIFY(!entries.contains(key));
    QVERIFY(entries.contains(other));
}

// A client may read the entries but not remove them.
void TestLists::refusedDeleteKeepsTheCard()
{
    const QString key = TollGateCharge::newId();
    QVERIFY(write("TollGatePrice/" + key, charge(key, "Wels " + token(), "A8", "3")));
    openMenu(false);
    auto *list = new DeleteToolGate;
    m_app->navigation()->push(list);
    QTRY_VERIFY(isLoaded(list));

    pressOnCard(list, key, Button::Delete);
    QTRY_COMPARE(notice(m_app->navigation()),
                 databaseErrorMessage(DatabaseError::PermissionDenied));
    QTest::qWait(600);
    QVERIFY(cardOf(list, key).isValid());
    QVERIFY(!isLeaving(list, key));
    QVERIFY(stored("TollGatePrice").contains(key));
}

void TestLists::editReturnsToAFreshList_data()
{
    QTest::addColumn<bool>("withId");
    QTest::newRow("entry with id") << true;
    QTest::newRow("entry without id") << false;
}

void TestLists::editReturnsToAFreshList()
{
    QFETCH(bool, withId);

    const QString city = "Villach " + token();
    const QString key = TollGateCharge::newId();
    QVERIFY(write("TollGatePrice/" + key,
                  charge(withId ? key : QString(), city, "A10 Tauern", "11", "truck")));

    openMenu(true);
    Screen *list = openList("viewTollGateTile");
    QVERIFY(list);
    typeSearch(list, city.toLower());
    pressOnCard(list, key, Button::Edit);
    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "TollEdit"}));
    auto *form = qobject_cast<TollEdit *>(top());
    QCOMPARE(form->key(), key);
    QCOMPARE(form->originalId(), withId ? key : QStringLiteral("null"));
    QCOMPARE(field(form, "cityField")->text(), city);
    QCOMPARE(field(form, "locationField")->text(), "A10 Tauern");
    QCOMPARE(field(form, "priceField")->text(), "11");
    QVERIFY(button(form, "truckButton")->isChecked());

    typeInto(form, "priceField", "13.5");
    click(form, "carButton");
    click(form, "submitButton");
    QTRY_COMPARE(screens(), QStringList({"splash", "Login", "AdminPage", "DeleteToolGate"}));
    QCOMPARE(notice(m_app->navigation()), "Detail updated Successfully");
    Screen *fresh = top();
    QVERIFY(fresh != list);
    QCOMPARE(field(fresh, "searchField")->text(), QString());
    QTRY_COMPARE(shownField(fresh, key, "price"), "13.5");
    QCOMPARE(shownField(fresh, key, "vehicle"), "car");
    QCOMPARE(shownField(fresh, key, "id"), key);

    // The fresh list is live like the first.
    QVERIFY(write("TollGatePrice/" + key, QJsonValue::Null));
    QTRY_VERIFY(!cardOf(fresh, key).isValid());
}

void TestLists::lookUps_data()
{
    QTest::addColumn<QString>("tile");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("title");

    QTest::newRow("vehicles by plate") << "registeredVehiclesTile"
                                       << "VehicleInfo"
                                       << "Registered Vehicle Page";
    QTest::newRow("charges by city") << "viewChargesTile"
                                     << "TollGatePrice"
                                     << "VIew charges Page";
}

// Blank on arrival, the matching records once something is typed, live arrivals while a search
// matches, and blank again once the search is cleared.
void TestLists::lookUps()
{
    QFETCH(QString, tile);
    QFETCH(QString, path);
    QFETCH(QString, title);

    const bool vehicles = path == "VehicleInfo";
    const QString tag = token();
    // Records whose filter field is text; the first two match the search below, the third not.
    QStringList keys;
    const auto add = [&](const QString &text) {
        const QString key = vehicles ? text : TollGateCharge::newId();
        keys.append(key);
        return write(path + '/' + key,
                     vehicles ? vehicle(text, "Steyr", "680") : charge(key, text, "A1", "7"));
    };
    QVERIFY(add("AB-" + tag + " 12"));
    QVERIFY(add("xab-" + tag.toLower() + " 34"));
    QVERIFY(add("CD-" + tag + " 56"));

    openMenu(false);
    Screen *menu = top();
    Screen *list = openList(tile);
    QVERIFY(list);
    QCOMPARE(list->titleBar()->title(), title);
    QVERIFY(showsBackControl(list));
    QCOMPARE(shownKeys(list), QStringList());
    QVERIFY(qobject_cast<RecordListScreen *>(list)->liveList()->childCount() >= 3);

    typeSearch(list, "b-" + tag.toLower());
    QCOMPARE(shownKeys(list), keys.mid(0, 2));

    // Records added elsewhere: the matching one shows at once, the other does not.
    QVERIFY(add("zzAB-" + tag + " 78"));
    QVERIFY(add("EF-" + tag + " 90"));
    QTRY_COMPARE(shownKeys(list), QStringList({keys.at(0), keys.at(1), keys.at(3)}));
    QTRY_VERIFY(holds(list, keys.at(4)));
    QCOMPARE(shownKeys(list), QStringList({keys.at(0), keys.at(1), keys.at(3)}));

    field(list, "searchField")->clear();
    QCOMPARE(shownKeys(list), QStringList());

    click(list, "backButton");
    QCOMPARE(top(), menu);
}

// The account is deleted elsewhere while its user is in the app; when the app next renews its
// token (here after a "sleep" of two hours) it must say so and offer the login again. The clock
// goes back in cleanup.
void TestLists::deletedAccountReturnsToLogin()
{
    const QString email = "gone" + token().toLower() + "@example.com";
    const TestHttp::Reply created =
        m_http.signUp(m_emulator.baseUrl(), m_emulator.apiKey(), email, "secret1");
    QCOMPARE(created.status, 200);
    signIn(email, "secret1");
    m_app->navigation()->push(new HomePage);
    const QString deleteUrl =
        m_emulator.baseUrl() +
        "/identitytoolkit.googleapis.com/v1/accounts:delete?key=" + m_emulator.apiKey();
    const QString idToken = created.json().toObject().value("idToken").toString();
    QCOMPARE(m_http.postJson(deleteUrl, QJsonObject{{"idToken", idToken}}).status, 200);

    AuthClient *auth = AuthClient::instance();
    auth->setClock([] { return QDateTime::currentMSecsSinceEpoch() + 2 * 3600 * 1000; });
    click(top(), "viewChargesTile");
    QTRY_COMPARE(screens().constLast(), "Login");
    QVERIFY(shownNotice().startsWith("Your session has ended"));
    QVERIFY(!auth->isSignedIn());
}

// The backend goes away under an open list and comes back with changes made meanwhile: the list
// says it is offline within moments, keeps what it showed, and then shows exactly what the
// database holds, each row once.
// A first load that gets no answer says, after a while, that it waits for the server, and then,
// once the server is found silent, that it is offline; it loads when the server wakes.
void TestLists::loadWaitingOnAHungServerSaysSo()
{
    openMenu(true);
    // Signed in for sure before the server hangs (hashing a password can be slow on a busy
    // machine).
    QTRY_VERIFY_WITH_TIMEOUT(AuthClient::instance()->isSignedIn(), 30000);
    QVERIFY(m_emulator.pause());
    auto resume = qScopeGuard([this] { m_emulator.resume(); });
    click(top(), "viewTollGateTile");
    Screen *list = top();
    QVERIFY(qobject_cast<RecordListScreen *>(list));
    QCOMPARE(statusLine(list), QStringLiteral("Loading\u2026"));
    QTRY_COMPARE_WITH_TIMEOUT(statusLine(list),
                              QStringLiteral("Still waiting for the server\u2026"),
                              RecordListScreen::WaitingNoticeAfterMs + 3000);
    QCOMPARE(connectionState(list), Subscription::ConnectionState::Loading);
    QTRY_COMPARE_WITH_TIMEOUT(connectionState(list), Subscription::ConnectionState::Reconnecting,
                              StreamRegistry::DefaultSilenceProbeAfterMs +
                                  StreamRegistry::DefaultProbeTimeoutMs + 3000);
    QVERIFY2(statusLine(list).startsWith("Offline, reconnecting"), qPrintable(statusLine(list)));
    resume.dismiss();
    QVERIFY(m_emulator.resume());
    QTRY_COMPARE_WITH_TIMEOUT(connectionState(list), Subscription::ConnectionState::Live, 40000);
    QVERIFY(isLoaded(list));
}

void TestLists::listSurvivesABackendRestart()
{
    const QString city = "Linz " + token();
    const QString kept = TollGateCharge::newId();
    const QString changed = TollGateCharge::newId();
    const QString removed = TollGateCharge::newId();
    QVERIFY(write("TollGatePrice/" + kept, charge(kept, city, "A1 Ansfelden", "5")));
    QVERIFY(write("TollGatePrice/" + changed, charge(changed, city, "A7 Muehlkreis", "6")));
    QVERIFY(write("TollGatePrice/" + removed, charge(removed, city, "A25 Wels", "7")));
    openMenu(true);
    Screen *list = openList("viewTollGateTile");
    QVERIFY(list);
    typeSearch(list, city);
    const QStringList before = sorted({kept, changed, removed});
    QTRY_COMPARE(sorted(shownKeys(list)), before);
    QTRY_COMPARE(connectionState(list), Subscription::ConnectionState::Live);

    // What another administrator changes while this app cannot see the backend.
    const QString added = TollGateCharge::newId();
    QJsonObject tree{{"TollGatePrice", stored("TollGatePrice")},
                     {"VehicleInfo", stored("VehicleInfo")}};
    QJsonObject charges = tree.value("TollGatePrice").toObject();
    charges.insert(changed, charge(changed, city, "A7 Muehlkreis", "16"));
    charges.remove(removed);
    charges.insert(added, charge(added, city, "A8 Innkreis", "8"));
    tree.insert("TollGatePrice", charges);
    QTemporaryDir folder;
    QFile file(folder.filePath("tree.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(tree).toJson());
    file.close();

    const quint16 port = m_emulator.port();
    m_emulator.kill();
    // The closed connection tells at once; no waiting for the idle timeout.
    QTRY_COMPARE_WITH_TIMEOUT(connectionState(list), Subscription::ConnectionState::Reconnecting,
                              5000);
    QVERIFY2(statusLine(list).startsWith("Offline, reconnecting"), qPrintable(statusLine(list)));
    QCOMPARE(sorted(shownKeys(list)), before); // the last data stays
    QCOMPARE(
        m_emulator.runOnce({"--import", file.fileName(), "--export", folder.filePath("out.json")}),
        0);
    QVERIFY(m_emulator.start({"--port", QString::number(port)}));

    QTRY_COMPARE_WITH_TIMEOUT(connectionState(list), Subscription::ConnectionState::Live, 30000);
    QTRY_COMPARE(sorted(shownKeys(list)), sorted({kept, changed, added}));
    QCOMPARE(shownField(list, changed, "price"), "16");
    QCOMPARE(statusLine(list), QString());
    // Every charge of the database once, and nothing else.
    typeSearch(list, QString());
    QTRY_COMPARE(sorted(shownKeys(list)), sorted(stored("TollGatePrice").keys()));
}

QTEST_MAIN(TestLists)
#include "tst_lists.moc"
