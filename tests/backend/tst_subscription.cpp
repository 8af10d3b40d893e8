/*
 * Runs subscriptions against a local emulator with two signed-in clients: the administrator
 * writes, the reader listens, and an EventRecorder logs what the reader hears as lines of text.
 * The tests compare that log, or the tree built from it, with the expected events and with the
 * server's own value. initTestCase() has to start the emulator and sign in both clients before the
 * other tests run. Tests that share this emulator keep apart by location, while those that need
 * short tokens or a restart start their own.
 */
#include "authclient.h"
#include "awaitresult.h"
#include "databaseclient.h"
#include "emulatorprocess.h"
#include "eventrecorder.h"
#include "jsontree.h"
#include "locationstream.h"
#include "streamregistry.h"
#include "subscription.h"
#include "testconfig.h"
#include "testhttp.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <memory>

Q_DECLARE_METATYPE(DatabaseError)

namespace {

// The reader's account, which Pair::signIn() creates on the emulator before using it.
const QString UserEmail = QStringLiteral("reader@example.com");
const QString UserPassword = QStringLiteral("secret1");

QJsonValue json(const QByteArray &text)
{
    // QJsonDocument holds an array or an object, so a bare value such as 9 is wrapped as [9] and
    // taken out again. Empty text becomes [], whose first() is undefined.
    return QJsonDocument::fromJson('[' + text + ']').array().first();
}

// One signed-in account of the app: its own AuthClient and DatabaseClient, as another
// process would have.
struct Client {
    std::unique_ptr<AuthClient> auth;
    DatabaseClient *database = nullptr;
    int tokenChanges = 0;

    bool signIn(const EmulatorProcess &emulator, const QString &email, const QString &password)
    {
        auth = std::make_unique<AuthClient>(TestConfig::of(emulator));
        database = new DatabaseClient(auth.get(), auth.get());
        // Connected before the sign-in, so a token announced by it is counted too. The lambda
        // holds this: a Client must not be moved once signed in, or the count would go to the old
        // address.
        QObject::connect(auth.get(), &AuthClient::tokenChanged, auth.get(),
                         [this] { ++tokenChanges; });
        const auto result = awaitResult<AuthResult>(
            [&](QObject *context, auto done) { auth->signIn(email, password, context, done); });
        return result.result && result.result->ok();
    }

    // Runs a write and waits for its completion.
    bool write(const std::function<void(QObject *, DatabaseDone)> &start)
    {
        // awaitResult() hands start the context and the callback, and the write counts as done
        // only if a result came and it is ok.
        const auto result = awaitResult<DatabaseResult>(start);
        return result.result && result.result->ok();
    }
};

// The server's value at path, as EventRecorder::describe() writes it.
QString serverTree(const EmulatorProcess &emulator, const QString &path)
{
    TestHttp http;
    // Each call fetches an administrator's token and the value over HTTP, so the comparison does
    // not pass through the clients or caches under test.
    const QString token =
        http.idToken(emulator.baseUrl(), emulator.apiKey(),
                     QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword());
    // Normalized: a server that sends index-keyed children as an array means the object.
    return EventRecorder::describe(
        JsonTree::normalized(http.get(emulator.baseUrl() + QLatin1Char('/') + path +
                                      QStringLiteral(".json?auth=") + token)
                                 .json()));
}

// A writer and a reader on one emulator.
struct Pair {
    Client writer; // the administrator, who may write anywhere
    Client reader;

    bool signIn(const EmulatorProcess &emulator)
    {
        // The reader must have an account before it can sign in; the administrator's address and
        // password come from the emulator.
        TestHttp().signUp(emulator.baseUrl(), emulator.apiKey(), UserEmail, UserPassword);
        return writer.signIn(emulator, QLatin1String(EmulatorProcess::AdminEmail),
                             emulator.adminPassword()) &&
               reader.signIn(emulator, UserEmail, UserPassword);
    }
};

// Runs one write given as "set KEY JSON", "update KEY JSON" or "remove KEY" on location; KEY
// is a child path ("a", "a/x") or "." for the location itself.
bool runWrite(Client &client, const QString &location, const QString &operation)
{
    // "set 2/x 9" gives the verb set, the child path 2/x and the JSON 9.
    const QStringList parts = operation.split(QLatin1Char(' '));
    DatabaseRef ref = client.database->ref(location);
    if (parts.value(1) != QLatin1String(".")) {
        for (const QString &key : parts.value(1).split(QLatin1Char('/')))
            ref = ref.child(key);
    }
    // JSON with blanks in it was split as well, so everything after the key is joined again. For
    // "remove KEY" nothing is left and the value stays unused.
    const QJsonValue value = json(parts.mid(2).join(QLatin1Char(' ')).toUtf8());
    const QString verb = parts.value(0);
    // The lambda borrows ref, value and verb from this call, which holds because write() waits for
    // the result before returning.
    return client.write([&](QObject *context, DatabaseDone done) {
        if (verb == QLatin1String("set"))
            ref.set(value, context, done);
        else if (verb == QLatin1String("update"))
            ref.update(value.toObject(), context, done);
        else
            ref.remove(context, done);
    });
}

} // namespace

class TestSubscription final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void writesReachTheOtherClient_data();
    void writesReachTheOtherClient();
    void laterSubscriptionsReplayTheCache_data();
    void laterSubscriptionsReplayTheCache();
    void tokenRefreshesKeepTheStream();
    void serverRestartLosesNothing();
    void networkLossShowsAtOnceAndItsReturnReconnects();

private:
    // Declared before the clients and so destroyed after them: the clients go first, then the
    // server they talk to.
    EmulatorProcess m_emulator;
    Pair m_clients;
};

void TestSubscription::initTestCase()
{
    // The order matters: the rules are chosen before the server starts, and signing in needs it
    // running.
    QVERIFY(m_emulator.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(m_emulator.start());
    QVERIFY(m_clients.signIn(m_emulator));
}

void TestSubscription::writesReachTheOtherClient_data()
{
    QTest::addColumn<QByteArray>("initial");
    QTest::addColumn<QStringList>("writes");
    QTest::addColumn<QStringList>("events"); // after those of the initial data

    // Keys that are whole numbers sort by value and before text: 10 comes after 3, a after 10, and
    // 0 before all.
    QTest::newRow("additions in key order")
        << QByteArray(R"({"1":{"x":1},"3":{"x":3}})")
        << QStringList{R"(set 2 {"x":2})", R"(set 10 {"x":10})", R"(set a {"x":"a"})",
                       R"(set 0 {"x":0})"}
        << QStringList{"added 2 after 1",  "value", "added 10 after 3", "value",
                       "added a after 10", "value", "added 0 first",    "value"};
    // Six writes give five pairs of events. The second "set 2/x 9" changes nothing and is silent,
    // "set 3/x null" leaves 3 empty and so removes it, and by the last update 2 is first because 1
    // is gone.
    QTest::newRow("changes and removals")
        << QByteArray(R"({"1":{"x":1},"2":{"x":2},"3":{"x":3}})")
        << QStringList{R"(update 2 {"y":1})", "set 2/x 9",          "set 2/x 9", "remove 1",
                       "set 3/x null",        R"(update 2 {"z":1})"}
        << QStringList{"changed 2 after 1", "value", "changed 2 after 1", "value",
                       "removed 1",         "value", "removed 3",         "value",
                       "changed 2 first",   "value"};
    // One write to the location may touch several children but ends in a single value. The first
    // set removes 1 and adds 4, with no word of the unchanged 2; a leaf has no children, so it
    // brings only a value.
    QTest::newRow("the location itself rewritten")
        << QByteArray(R"({"1":{"x":1},"2":{"x":2}})")
        << QStringList{R"(set . {"2":{"x":2},"4":{"x":4}})", R"(update . {"2":null,"5":{"x":5}})",
                       "remove .", R"(set . "leaf")", R"(set . {"k":{"x":1}})"}
        << QStringList{"removed 1",       "added 4 after 2", "value",         "removed 2",
                       "added 5 after 4", "value",           "removed 4",     "removed 5",
                       "value",           "value",           "added k first", "value"};
}

void TestSubscription::writesReachTheOtherClient()
{
    QFETCH(QByteArray, initial);
    QFETCH(QStringList, writes);
    QFETCH(QStringList, events);

    // Each row gets a location named after its tag without the blanks, so no row sees another's
    // data.
    const QString location = QStringLiteral("Row%1").arg(QTest::currentDataTag()).remove(u' ');
    QVERIFY(runWrite(m_clients.writer, location, QStringLiteral("set . ") + initial));
    auto subscription = std::make_unique<Subscription>(m_clients.reader.database->ref(location));
    EventRecorder *recorder = new EventRecorder(subscription.get());
    // The first value closes the initial load; the log up to here is cut off before the events are
    // compared.
    QTRY_COMPARE(recorder->values, 1);
    const qsizetype loaded = recorder->log.size();

    for (const QString &write : writes)
        QVERIFY2(runWrite(m_clients.writer, location, write), qPrintable(write));
    // A write's completion reaches the writer independently of the reader's stream, so the log is
    // given time to fill before its content is compared.
    QTRY_COMPARE(recorder->log.size(), loaded + events.size());
    QCOMPARE(recorder->log.mid(loaded), events);
    QVERIFY2(recorder->anomalies.isEmpty(), qPrintable(recorder->anomalies.join(", ")));
    // The tree the recorder kept from the events must also match the server, which shows that the
    // events are enough to rebuild the data.
    QCOMPARE(recorder->describe(), serverTree(m_emulator, location));
    QVERIFY(recorder->errors.isEmpty());
}

void TestSubscription::laterSubscriptionsReplayTheCache_data()
{
    QTest::addColumn<bool>("batched");
    QTest::addColumn<bool>("valueIncluded");
    QTest::newRow("child by child") << false << true;
    QTest::newRow("batched") << true << true;
    QTest::newRow("without the value") << false << false;
}

void TestSubscription::laterSubscriptionsReplayTheCache()
{
    QFETCH(bool, batched);
    QFETCH(bool, valueIncluded);

    const QString location = QStringLiteral("Replay");
    QVERIFY(runWrite(m_clients.writer, location,
                     R"(set . {"b":{"x":1},"7":{"x":2},"a":{"x":3},"10":{"x":4}})"));
    // Loaded first and kept alive to the end, so the later subscription joins a location that is
    // already open.
    Subscription first(m_clients.reader.database->ref(location));
    EventRecorder *firstRecorder = new EventRecorder(&first);
    QTRY_COMPARE(firstRecorder->values, 1);

    Subscription later(m_clients.reader.database->ref(location));
    // Both options are set before the recorder is attached, so they hold for everything it logs.
    later.setChildrenBatched(batched);
    later.setValueIncluded(valueIncluded);
    EventRecorder *recorder = new EventRecorder(&later);
    QTRY_COMPARE(recorder->values, 1);
    // Batched, the four children arrive as one event. Otherwise they come one by one in key order,
    // 7, 10, a, b, although they were written as b, 7, a, 10.
    if (batched)
        QCOMPARE(recorder->log, (QStringList{"loaded 4", "value"}));
    else
        QCOMPARE(recorder->log, (QStringList{"added 7 first", "added 10 after 7",
                                             "added a after 10", "added b after a", "value"}));
    QCOMPARE(recorder->describe(), serverTree(m_emulator, location));
    // Without the value the value event still comes and is counted, but what it carries is
    // described as empty text.
    QCOMPARE(EventRecorder::describe(recorder->lastValue),
             valueIncluded ? recorder->describe() : QString());

    // From here on both hear the same.
    QVERIFY(runWrite(m_clients.writer, location, R"(set 8 {"x":5})"));
    QTRY_COMPARE(recorder->values, 2);
    QTRY_COMPARE(firstRecorder->values, 2);
    // Batching covers only the replay: a child added later is reported singly to both, and 8 falls
    // between 7 and 10.
    QCOMPARE(recorder->log.last(2), (QStringList{"added 8 after 7", "value"}));
    QCOMPARE(firstRecorder->log.last(2), recorder->log.last(2));
}

void TestSubscription::tokenRefreshesKeepTheStream()
{
    // Tokens that last 6 s are refreshed about every 4 s, and each new token moves the stream
    // to a new connection while the writer keeps adding children.
    EmulatorProcess emulator;
    QVERIFY(emulator.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(emulator.start({QStringLiteral("--token-lifetime"), QStringLiteral("6")}));
    Pair clients;
    QVERIFY(clients.signIn(emulator));
    const QString location = QStringLiteral("Tokens");
    Subscription subscription(clients.reader.database->ref(location));
    EventRecorder *recorder = new EventRecorder(&subscription);
    QTRY_COMPARE(recorder->values, 1);

    QStringList expected;
    QString previous;
    // Refreshes at about 4, 8 and 12 s fit into these 13 s, enough for the three token changes
    // asked for below.
    QDeadlineTimer deadline(13000);
    for (int i = 1; !deadline.hasExpired(); ++i) {
        // Padded to four digits, the keys sort in the order they are written, so each child is
        // expected right after the one before it.
        const QString key = QStringLiteral("n%1").arg(i, 4, 10, QLatin1Char('0'));
        QVERIFY(runWrite(clients.writer, location, QStringLiteral("set %1 %2").arg(key).arg(i)));
        expected << (previous.isEmpty() ? QStringLiteral("added %1 first").arg(key)
                                        : QStringLiteral("added %1 after %2").arg(key, previous))
                 << QStringLiteral("value");
        previous = key;
        // Runs the event loop, so the reader's stream and its token refreshes go on between the
        // writes.
        QTest::qWait(20);
    }
    // The extra entry is the value of the still empty location, logged before the first write. A
    // child lost or reported twice while the stream changes connections would break the
    // comparison.
    QTRY_COMPARE(recorder->log.size(), expected.size() + 1);
    QCOMPARE(recorder->log.mid(1), expected);
    QVERIFY(recorder->errors.isEmpty());
    QVERIFY2(clients.reader.tokenChanges >= 3,
             qPrintable(QString::number(clients.reader.tokenChanges)));
    QCOMPARE(recorder->describe(), serverTree(emulator, location));
}

void TestSubscription::serverRestartLosesNothing()
{
    EmulatorProcess emulator;
    QVERIFY(emulator.useRules(EmulatorProcess::SignedInRules));
    QVERIFY(emulator.start());
    Pair clients;
    QVERIFY(clients.signIn(emulator));
    const QString location = QStringLiteral("Restart");
    QVERIFY(runWrite(clients.writer, location, R"(set . {"k00":{"x":0},"k05":{"x":5}})"));
    Subscription subscription(clients.reader.database->ref(location));
    EventRecorder *recorder = new EventRecorder(&subscription);
    QTRY_COMPARE(recorder->values, 1);

    // Sets, updates and removals of 30 children, without waiting for each other; some fail
    // while the server is down.
    QRandomGenerator random(42);
    int inFlight = 0;
    int succeeded = 0;
    // Context of the timer's slot and of each write's callback. It is declared after the counters
    // that the callbacks change, so it is destroyed before them.
    QObject writes;
    QTimer writer;
    connect(&writer, &QTimer::timeout, &writes, [&] {
        // Keys run from k00 to k29 and include the two children written above, so writes hit
        // existing children as well as new ones.
        const DatabaseRef child = clients.writer.database->ref(location).child(
            QStringLiteral("k%1").arg(random.bounded(30), 2, 10, QLatin1Char('0')));
        const int n = random.bounded(1000);
        ++inFlight;
        auto done = [&](const DatabaseResult &result) {
            --inFlight;
            succeeded += result.ok();
        };
        switch (random.bounded(3)) {
        case 0:
            child.set(QJsonObject{{"x", n}}, &writes, done);
            break;
        case 1:
            child.update(QJsonObject{{"y", n}}, &writes, done);
            break;
        default:
            child.remove(&writes, done);
        }
    });
    writer.start(15);
    // Writes answered before the server goes and after it is back, each counted rather than
    // hoped for within a time; the ceilings only catch a hang.
    QTRY_VERIFY_WITH_TIMEOUT(succeeded >= 25, 30000);
    QCOMPARE(subscription.connectionState(), Subscription::ConnectionState::Live);
    // Kept for the restart: the clients were set up with this address, so the server has to come
    // back on the same port.
    const quint16 port = emulator.port();
    emulator.kill();
    // The closed connection tells at once; the idle timeout (90 s) is for silent deaths.
    QTRY_COMPARE_WITH_TIMEOUT(subscription.connectionState(),
                              Subscription::ConnectionState::Reconnecting, 5000);
    // The timer goes on firing during this pause, so writes are also started while no server
    // answers.
    QTest::qWait(1500);
    QVERIFY(emulator.start({QStringLiteral("--port"), QString::number(port)}));
    QCOMPARE(emulator.port(), port);
    // Counting anew from here makes the next wait depend on writes answered after the restart.
    const int beforeReturn = succeeded;
    QTRY_VERIFY_WITH_TIMEOUT(succeeded >= beforeReturn + 25, 30000);
    writer.stop();
    // With the timer stopped and no write pending, the server's tree can no longer change, so it
    // can be read once and waited for.
    QTRY_COMPARE_WITH_TIMEOUT(inFlight, 0, 30000);

    const QString tree = serverTree(emulator, location);
    QTRY_COMPARE_WITH_TIMEOUT(recorder->describe(), tree, 30000);
    QVERIFY2(recorder->anomalies.isEmpty(), qPrintable(recorder->anomalies.join(", ")));
    QVERIFY(!recorder->errors.isEmpty()); // the lost connection was reported
    QTRY_COMPARE(subscription.connectionState(), Subscription::ConnectionState::Live);
    QCOMPARE(recorder->states.first(), Subscription::ConnectionState::Live);
    QVERIFY(recorder->states.contains(Subscription::ConnectionState::Reconnecting));
    QVERIFY(subscription.isActive());
}

void TestSubscription::networkLossShowsAtOnceAndItsReturnReconnects()
{
    // The platform's word that the network went: the list says offline then and there, not
    // after the idle timeout, and reconnects as soon as the network is back rather than after
    // its backoff.
    const QString location = QStringLiteral("NetworkLoss");
    QVERIFY(runWrite(m_clients.writer, location, R"(set . {"a":{"x":1}})"));
    Subscription subscription(m_clients.reader.database->ref(location));
    EventRecorder *recorder = new EventRecorder(&subscription);
    QTRY_COMPARE(subscription.connectionState(), Subscription::ConnectionState::Live);
    // The registry belongs to the reader's database alone. The writer has its own and can go on
    // writing while the reader is cut off.
    StreamRegistry *streams = StreamRegistry::of(m_clients.reader.database);
    LocationStream *stream = streams->find({location});
    QVERIFY(stream);

    streams->setNetworkReachable(false);
    // Compared without waiting: the state has to change within the call above, before the event
    // loop runs again.
    QCOMPARE(subscription.connectionState(), Subscription::ConnectionState::Reconnecting);
    QCOMPARE(stream->state(), LocationStream::State::WaitingToRetry);
    QVERIFY(!recorder->errors.isEmpty());
    // Changed while this client was cut off.
    QVERIFY(runWrite(m_clients.writer, location, R"(set b {"x":2})"));
    QVERIFY(runWrite(m_clients.writer, location, "remove a"));

    streams->setNetworkReachable(true);
    // Checked at once as well, so the retry must start within the call and not when a timer runs
    // out.
    QVERIFY(stream->state() != LocationStream::State::WaitingToRetry);
    QTRY_COMPARE(subscription.connectionState(), Subscription::ConnectionState::Live);
    // The reader has to catch up on both writes it missed, b added and a removed.
    QTRY_COMPARE(recorder->describe(), serverTree(m_emulator, location));
    QVERIFY2(recorder->anomalies.isEmpty(), qPrintable(recorder->anomalies.join(", ")));
    // Exactly three states: the loss is reported once, and so is the return.
    QCOMPARE(recorder->states,
             QList<Subscription::ConnectionState>({Subscription::ConnectionState::Live,
                                                   Subscription::ConnectionState::Reconnecting,
                                                   Subscription::ConnectionState::Live}));
}

QTEST_GUILESS_MAIN(TestSubscription)
#include "tst_subscription.moc"
