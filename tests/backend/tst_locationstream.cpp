#include "authclient.h"
#include "awaitresult.h"
#include "databaseclient.h"
#include "databaseref.h"
#include "eventrecorder.h"
#include "locationstream.h"
#include "reconnectbackoff.h"
#include "scriptedclient.h"
#include "streamregistry.h"
#include "subscription.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QTest>

#include <memory>

Q_DECLARE_METATYPE(DatabaseError)

namespace {

using State = Subscription::ConnectionState;
using States = QList<State>;

// A client of a ScriptedBackend that also opens subscriptions.
struct Fixture : ScriptedClient {
    // A subscription on path with a recorder, its stream answered with snapshot.
    EventRecorder *subscribeLive(const QString &path, const QByteArray &snapshot)
    {
        auto *recorder = new EventRecorder(new Subscription(database->ref(path), auth.get()));
        const int index = int(server.streams().size());
        if (!QTest::qWaitFor([&] { return server.streams().size() > index; }, 5000))
            return nullptr;
        server.openStream(index, snapshot);
        if (!QTest::qWaitFor([&] { return recorder->values > 0; }, 5000))
            return nullptr;
        return recorder;
    }
};

} // namespace

class TestLocationStream final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sharedConnectionClosesWithLastSubscription();
    void openFailures_data();
    void openFailures();
    void liveFailures_data();
    void liveFailures();
    void tokenChangeSwapsConnections_data();
    void tokenChangeSwapsConnections();
    void refusalOfAnOlderTokenIsRetriedOnce_data();
    void refusalOfAnOlderTokenIsRetriedOnce();
    void waitsForSignIn();
    void invalidReference();
    void cancelInsideSlot();
    void backoffDelays();
    void silentServerIsAsked_data();
    void silentServerIsAsked();
    void oneStreamBackEndsTheOthersBackoff_data();
    void oneStreamBackEndsTheOthersBackoff();
    void requestMadeWhileAwayIsMadeAgain();
};

void TestLocationStream::sharedConnectionClosesWithLastSubscription()
{
    Fixture f;
    QVERIFY(f.start());
    auto *first = new Subscription(f.database->ref(QStringLiteral("Charges")));
    auto *second = new Subscription(f.database->ref(QStringLiteral("Charges")));
    EventRecorder *one = new EventRecorder(first);
    EventRecorder *two = new EventRecorder(second);
    QTRY_COMPARE(f.server.streams().size(), 1);
    QCOMPARE(f.server.streams().at(0).path, QStringLiteral("/Charges"));
    f.server.openStream(0, R"({"b":{"x":2},"a":{"x":1}})");
    const QStringList loaded{"added a first", "added b after a", "value"};
    QTRY_COMPARE(one->log, loaded);
    QTRY_COMPARE(two->log, loaded);

    // One that joins later is served from the cache, on the same connection.
    auto *late = new Subscription(f.database->ref(QStringLiteral("Charges")));
    EventRecorder *three = new EventRecorder(late);
    QTRY_COMPARE(three->log, loaded);
    auto *other = new Subscription(f.database->ref(QStringLiteral("Vehicles")));
    QTRY_COMPARE(f.server.streams().size(), 2);

    f.server.send(0, "put", R"({"path":"/c","data":{"x":3}})");
    QTRY_COMPARE(three->log.size(), 5);
    for (EventRecorder *recorder : {one, two, three})
        QCOMPARE(recorder->log.mid(3), (QStringList{"added c after b", "value"}));

    delete first;
    second->cancel();
    QTest::qWait(100);
    QVERIFY(!f.server.streams().at(0).closed);
    delete late;
    QTRY_VERIFY(f.server.streams().at(0).closed);
    QVERIFY(!f.server.streams().at(1).closed);
    QCOMPARE(StreamRegistry::of(f.database)->streamCount(), 1);
    // Closed for good: no reconnection follows.
    QTest::qWait(1500);
    QCOMPARE(f.server.streams().size(), 2);
    delete second;
    delete other;
    QTRY_VERIFY(f.server.streams().at(1).closed);
    QCOMPARE(StreamRegistry::of(f.database)->streamCount(), 0);
}

enum class Refusal { Status503, Status404, NotAStream, Dropped, Status401 };

void TestLocationStream::openFailures_data()
{
    QTest::addColumn<Refusal>("refusal");
    QTest::addColumn<DatabaseError>("error");
    QTest::addColumn<bool>("retriesByItself"); // otherwise only after the token changes

    // The token was issued moments ago, so a 401 is the rules speaking.
    QTest::newRow("unavailable") << Refusal::Status503 << DatabaseError::ServiceUnavailable << true;
    QTest::newRow("no such database") << Refusal::Status404 << DatabaseError::NotFound << true;
    QTest::newRow("not an event stream")
        << Refusal::NotAStream << DatabaseError::UnexpectedReply << true;
    QTest::newRow("dropped") << Refusal::Dropped << DatabaseError::NetworkError << true;
    QTest::newRow("permission denied")
        << Refusal::Status401 << DatabaseError::PermissionDenied << false;
}

void TestLocationStream::openFailures()
{
    QFETCH(Refusal, refusal);
    QFETCH(DatabaseError, error);
    QFETCH(bool, retriesByItself);

    Fixture f;
    QVERIFY(f.start());
    auto *subscription = new Subscription(f.database->ref(QStringLiteral("Charges")));
    EventRecorder *recorder = new EventRecorder(subscription);
    // The moments of the error and of each request, stamped as they happen.
    QElapsedTimer clock;
    clock.start();
    qint64 errorAt = -1;
    QList<qint64> requestedAt;
    connect(subscription, &Subscription::error, recorder, [&] {
        if (errorAt < 0)
            errorAt = clock.elapsed();
    });
    connect(&f.server, &ScriptedBackend::streamRequested, recorder,
            [&] { requestedAt.append(clock.elapsed()); });
    QTRY_COMPARE(f.server.streams().size(), 1);
    switch (refusal) {
    case Refusal::Status503:
        f.server.respond(0, 503, R"({"error":"Service Unavailable"})");
        break;
    case Refusal::Status404:
        f.server.respond(0, 404, R"({"error":"The specified Realtime Database was not found"})");
        break;
    case Refusal::NotAStream:
        f.server.respond(0, 200, R"({"a":1})");
        break;
    case Refusal::Dropped:
        // Qt sends a request again by itself when a fresh connection closes at once, so drop
        // every request until the failure is reported.
        connect(&f.server, &ScriptedBackend::streamRequested, recorder, [&f, recorder](int index) {
            if (recorder->errors.isEmpty())
                f.server.close(index);
        });
        f.server.close(0);
        break;
    case Refusal::Status401:
        f.server.respond(0, 401, R"({"error":"Permission denied"})");
        break;
    }
    QTRY_COMPARE(recorder->errors, QList<DatabaseError>{error});
    const State waiting = retriesByItself ? State::Reconnecting : State::Refused;
    QCOMPARE(recorder->states, States{waiting});
    QCOMPARE(subscription->connectionState(), waiting);
    const qsizetype requests = f.server.streams().size();

    if (retriesByItself) {
        QTRY_COMPARE_WITH_TIMEOUT(f.server.streams().size(), requests + 1, 5000);
        const qint64 backedOff = requestedAt.last() - errorAt;
        QVERIFY2(backedOff >= 800,
                 qPrintable(QStringLiteral("retried after %1 ms").arg(backedOff)));
        QCOMPARE(f.server.streams().last().token, f.server.streams().first().token);
    } else {
        QTest::qWait(2500);
        QCOMPARE(f.server.streams().size(), requests);
        f.auth->refreshToken(nullptr, {});
        QTRY_COMPARE(f.server.streams().size(), requests + 1);
        QCOMPARE(f.server.streams().last().token, f.server.lastToken());
    }
    f.server.openStream(int(requests), R"({"a":1})");
    QTRY_COMPARE(recorder->log, (QStringList{"added a first", "value"}));
    QTRY_COMPARE(recorder->states, (States{waiting, State::Live}));
    QCOMPARE(recorder->errors.size(), 1);
    QVERIFY(subscription->isActive());
    delete subscription;
}

enum class Trouble { ServerCloses, Silence, MalformedEvent, AuthRevoked, Cancel };
enum class Reconnect { SameToken, FreshToken, AfterTokenChange };

void TestLocationStream::liveFailures_data()
{
    QTest::addColumn<Trouble>("trouble");
    QTest::addColumn<DatabaseError>("error"); // None: nothing reported
    QTest::addColumn<Reconnect>("reconnect");

    QTest::newRow("server closes the stream")
        << Trouble::ServerCloses << DatabaseError::NetworkError << Reconnect::SameToken;
    QTest::newRow("stream goes silent")
        << Trouble::Silence << DatabaseError::Timeout << Reconnect::SameToken;
    QTest::newRow("malformed put")
        << Trouble::MalformedEvent << DatabaseError::UnexpectedReply << Reconnect::SameToken;
    QTest::newRow("token revoked")
        << Trouble::AuthRevoked << DatabaseError::None << Reconnect::FreshToken;
    QTest::newRow("read cancelled")
        << Trouble::Cancel << DatabaseError::PermissionDenied << Reconnect::AfterTokenChange;
}

void TestLocationStream::liveFailures()
{
    QFETCH(Trouble, trouble);
    QFETCH(DatabaseError, error);
    QFETCH(Reconnect, reconnect);

    Fixture f;
    QVERIFY(f.start());
    if (trouble == Trouble::Silence)
        StreamRegistry::of(f.database)->setIdleTimeout(400);
    EventRecorder *recorder =
        f.subscribeLive(QStringLiteral("Charges"), R"({"a":{"x":1},"b":{"x":2}})");
    QVERIFY(recorder);
    QCOMPARE(recorder->states, States{State::Live});
    const QString firstToken = f.server.streams().at(0).token;
    const int refreshes = f.server.refreshCount();

    switch (trouble) {
    case Trouble::ServerCloses:
        f.server.close(0);
        break;
    case Trouble::Silence:
        break;
    case Trouble::MalformedEvent:
        f.server.send(0, "put", R"({"path":"/c","data":{"x":)");
        break;
    case Trouble::AuthRevoked:
        f.server.send(0, "auth_revoked", "credential is no longer valid");
        f.server.close(0);
        break;
    case Trouble::Cancel:
        f.server.send(0, "cancel", "null");
        f.server.close(0);
        break;
    }
    const QList<DatabaseError> errors =
        error == DatabaseError::None ? QList<DatabaseError>() : QList<DatabaseError>{error};
    // What the list says meanwhile: the last data, while it is being restored or refused.
    const States meanwhile = reconnect == Reconnect::FreshToken ? States{State::Live}
                             : reconnect == Reconnect::SameToken
                                 ? States{State::Live, State::Reconnecting}
                                 : States{State::Live, State::Refused};
    QTRY_COMPARE(recorder->states, meanwhile);
    if (reconnect == Reconnect::AfterTokenChange) {
        QTRY_COMPARE(recorder->errors, errors);
        QTest::qWait(2500);
        QCOMPARE(f.server.streams().size(), 1);
        f.auth->refreshToken(nullptr, {});
    }
    QTRY_COMPARE_WITH_TIMEOUT(f.server.streams().size(), 2, 5000);
    QCOMPARE(recorder->errors, errors);
    if (reconnect == Reconnect::SameToken) {
        QCOMPARE(f.server.streams().at(1).token, firstToken);
        QCOMPARE(f.server.refreshCount(), refreshes);
    } else {
        QCOMPARE(f.server.streams().at(1).token, f.server.lastToken());
        QVERIFY(f.server.lastToken() != firstToken);
    }

    // The fresh snapshot is compared with what the subscription holds: a is unchanged.
    f.server.openStream(1, R"({"a":{"x":1},"c":{"x":3}})");
    QTRY_COMPARE(recorder->values, 2);
    QCOMPARE(recorder->log.mid(3), (QStringList{"removed b", "added c after a", "value"}));
    QCOMPARE(recorder->states.last(), State::Live);
    QCOMPARE(recorder->states.size(), reconnect == Reconnect::FreshToken ? 1 : 3);
    QVERIFY2(recorder->anomalies.isEmpty(), qPrintable(recorder->anomalies.join(", ")));
}

void TestLocationStream::tokenChangeSwapsConnections_data()
{
    QTest::addColumn<bool>("replacementFails");
    QTest::newRow("replacement opens") << false;
    QTest::newRow("replacement fails") << true;
}

void TestLocationStream::tokenChangeSwapsConnections()
{
    QFETCH(bool, replacementFails);

    Fixture f;
    QVERIFY(f.start());
    EventRecorder *recorder = f.subscribeLive(QStringLiteral("Charges"), R"({"a":1})");
    QVERIFY(recorder);
    f.auth->refreshToken(nullptr, {});
    QTRY_COMPARE(f.server.streams().size(), 2);
    QCOMPARE(f.server.streams().at(1).token, f.server.lastToken());

    // A write between the two snapshots: the old connection reports it, and so will the new
    // one's snapshot. It must be heard once.
    f.server.send(0, "patch", R"({"path":"/","data":{"b":2}})");
    const LocationStream *stream =
        StreamRegistry::of(f.database)->find({QStringLiteral("Charges")});
    QVERIFY(stream);
    QTRY_COMPARE(stream->heldCount(), 1);
    if (replacementFails) {
        f.server.respond(1, 503, R"({"error":"Service Unavailable"})");
    } else {
        QCOMPARE(recorder->log.size(), 2); // held until the new snapshot arrives
        f.server.openStream(1, R"({"a":1,"b":2})");
        QTRY_VERIFY(f.server.streams().at(0).closed);
    }
    QTRY_COMPARE(recorder->log.size(), 4);
    QCOMPARE(recorder->log.mid(2), (QStringList{"added b after a", "value"}));

    // Whichever connection is left carries on.
    const int live = replacementFails ? 0 : 1;
    f.server.send(live, "put", R"({"path":"/c","data":3})");
    QTRY_COMPARE(recorder->log.size(), 6);
    QCOMPARE(recorder->log.mid(4), (QStringList{"added c after b", "value"}));
    QVERIFY(recorder->errors.isEmpty());
    QCOMPARE(f.server.openStreamCount(), 1);
    QVERIFY2(recorder->anomalies.isEmpty(), qPrintable(recorder->anomalies.join(", ")));
}

void TestLocationStream::refusalOfAnOlderTokenIsRetriedOnce_data()
{
    QTest::addColumn<bool>("refusedAgain");
    QTest::newRow("the new token is let in") << false;
    QTest::newRow("the new token is refused too") << true;
}

// A token that is not brand new may have expired on the server's clock (a laptop that slept) or
// been revoked: a 401 for it first earns one more try with a newly refreshed token.
void TestLocationStream::refusalOfAnOlderTokenIsRetriedOnce()
{
    QFETCH(bool, refusedAgain);

    Fixture f;
    QVERIFY(f.start());
    f.clockOffset = 10 * 60 * 1000; // ten minutes on: valid, but no longer fresh
    auto *subscription = new Subscription(f.database->ref(QStringLiteral("Charges")));
    EventRecorder *recorder = new EventRecorder(subscription);
    QTRY_COMPARE(f.server.streams().size(), 1);
    const int refreshes = f.server.refreshCount();
    f.server.respond(0, 401, R"({"error":"Permission denied"})");

    QTRY_COMPARE(f.server.streams().size(), 2);
    QCOMPARE(f.server.refreshCount(), refreshes + 1);
    QCOMPARE(f.server.streams().at(1).token, f.server.lastToken());
    QVERIFY(recorder->errors.isEmpty());
    QVERIFY(recorder->states.isEmpty()); // still loading: nothing went wrong as far as it knows
    if (!refusedAgain) {
        f.server.openStream(1, R"({"a":1})");
        QTRY_COMPARE(recorder->log, (QStringList{"added a first", "value"}));
        QCOMPARE(recorder->states, States{State::Live});
        QVERIFY(recorder->errors.isEmpty());
    } else {
        f.server.respond(1, 401, R"({"error":"Permission denied"})");
        QTRY_COMPARE(recorder->errors, QList<DatabaseError>{DatabaseError::PermissionDenied});
        QCOMPARE(recorder->states, States{State::Refused});
        // Refused with a token issued moments ago: no more tries until the token changes.
        QTest::qWait(2500);
        QCOMPARE(f.server.streams().size(), 2);
        QCOMPARE(f.server.refreshCount(), refreshes + 1);
    }
    delete subscription;
}

void TestLocationStream::waitsForSignIn()
{
    Fixture f;
    QVERIFY(f.start(false));
    auto *subscription = new Subscription(f.database->ref(QStringLiteral("Charges")));
    EventRecorder *recorder = new EventRecorder(subscription);
    QTRY_COMPARE(recorder->errors, QList<DatabaseError>{DatabaseError::NotSignedIn});
    QTest::qWait(1500);
    QCOMPARE(f.server.streams().size(), 0);
    QVERIFY(f.signIn());
    QTRY_COMPARE(f.server.streams().size(), 1);
    f.server.openStream(0, R"({"a":1})");
    QTRY_COMPARE(recorder->log, (QStringList{"added a first", "value"}));
    delete subscription;
}

void TestLocationStream::invalidReference()
{
    Fixture f;
    QVERIFY(f.start());
    auto *subscription = new Subscription(f.database->ref(QStringLiteral("bad.key")));
    EventRecorder *recorder = new EventRecorder(subscription);
    QTRY_COMPARE(recorder->errors, QList<DatabaseError>{DatabaseError::InvalidKey});
    QTest::qWait(200);
    QCOMPARE(f.server.streams().size(), 0);
    delete subscription;
}

void TestLocationStream::cancelInsideSlot()
{
    Fixture f;
    QVERIFY(f.start());
    auto *subscription = new Subscription(f.database->ref(QStringLiteral("Charges")));
    EventRecorder *recorder = new EventRecorder(subscription);
    connect(subscription, &Subscription::childAdded, subscription, &QObject::deleteLater);
    connect(subscription, &Subscription::childAdded, subscription, &Subscription::cancel);
    QTRY_COMPARE(f.server.streams().size(), 1);
    f.server.openStream(0, R"({"a":1,"b":2,"c":3})");
    QTRY_VERIFY(f.server.streams().at(0).closed);
    Q_UNUSED(recorder) // deleted with the subscription
}

void TestLocationStream::backoffDelays()
{
    ReconnectBackoff backoff;
    backoff.seed(7);
    int previous = backoff.nextDelayMs();
    QCOMPARE(previous, 1000);
    for (int i = 0; i < 20; ++i) {
        const int delay = backoff.nextDelayMs();
        QVERIFY2(delay >= std::min(30000, int(previous * 1.3)) &&
                     delay <= std::min(30000, previous * 2),
                 qPrintable(QStringLiteral("%1 after %2").arg(delay).arg(previous)));
        previous = delay;
    }
    QCOMPARE(previous, 30000);
    backoff.reset();
    QCOMPARE(backoff.nextDelayMs(), 1000);
}

// A stream that hears nothing, not even keep-alives, asks the server whether it is there: a
// hung server is noticed within the probe's time, long before the idle timeout; a quiet server
// that answers keeps the stream as it is.
void TestLocationStream::silentServerIsAsked_data()
{
    QTest::addColumn<bool>("answers");
    QTest::newRow("the server answers the probe") << true;
    QTest::newRow("the server is hung") << false;
}

void TestLocationStream::silentServerIsAsked()
{
    QFETCH(bool, answers);

    Fixture f;
    QVERIFY(f.start());
    f.server.setOthersUnanswered(!answers);
    StreamRegistry::of(f.database)->setSilenceProbe(300, 300);
    EventRecorder *recorder = f.subscribeLive(QStringLiteral("Charges"), R"({"a":{"x":1}})");
    QVERIFY(recorder);
    QTRY_VERIFY(f.server.otherCount() > 0);
    if (answers) {
        QTRY_VERIFY(f.server.otherCount() > 2); // asked again after each silence
        QCOMPARE(recorder->states, States{State::Live});
        QCOMPARE(f.server.streams().size(), 1);
        QVERIFY(recorder->errors.isEmpty());
        return;
    }
    QTRY_COMPARE(recorder->states, (States{State::Live, State::Reconnecting}));
    QCOMPARE(recorder->errors, QList<DatabaseError>{DatabaseError::Timeout});
    QTRY_COMPARE(f.server.streams().size(), 2); // and it tries again
}

// Two lists lost their streams; one of them, or a write, reaches the server again: the other
// reconnects at once, not at the end of its grown backoff.
void TestLocationStream::oneStreamBackEndsTheOthersBackoff_data()
{
    QTest::addColumn<bool>("byWrite");
    QTest::newRow("the other stream is live again") << false;
    QTest::newRow("a write is answered") << true;
}

void TestLocationStream::oneStreamBackEndsTheOthersBackoff()
{
    QFETCH(bool, byWrite);

    Fixture f;
    QVERIFY(f.start());
    EventRecorder *charges = f.subscribeLive(QStringLiteral("Charges"), R"({"a":{"x":1}})");
    EventRecorder *vehicles = f.subscribeLive(QStringLiteral("Vehicles"), R"({"b":{"x":2}})");
    QVERIFY(charges && vehicles);
    auto lastRequestOf = [&f](const QString &path) {
        for (int i = int(f.server.streams().size()) - 1; i >= 0; --i) {
            if (f.server.streams().at(i).path == path)
                return i;
        }
        return -1;
    };
    f.server.close(0);
    f.server.close(1);
    // Vehicles' stream is refused twice by a server in trouble; its backoff grows past 1.6 s.
    for (int round = 0; round < 2; ++round) {
        const int before = int(f.server.streams().size());
        QTRY_VERIFY_WITH_TIMEOUT(lastRequestOf(QStringLiteral("/Vehicles")) >= before, 10000);
        const qsizetype errors = vehicles->errors.size();
        f.server.respond(lastRequestOf(QStringLiteral("/Vehicles")), 503,
                         R"({"error":"unavailable"})");
        // The client has read the refusal and is waiting out its backoff.
        QTRY_COMPARE(vehicles->errors.size(), errors + 1);
    }
    QCOMPARE(vehicles->states.last(), State::Reconnecting);
    const int vehiclesRequests = lastRequestOf(QStringLiteral("/Vehicles"));
    QElapsedTimer sinceBack;
    if (byWrite) {
        sinceBack.start();
        f.database->ref(QStringLiteral("Other")).set(QJsonValue(1));
    } else {
        const int chargesRequest = lastRequestOf(QStringLiteral("/Charges"));
        QVERIFY(chargesRequest > 1);
        f.server.openStream(chargesRequest, R"({"a":{"x":1}})");
        QTRY_COMPARE(charges->states.last(), State::Live);
        sinceBack.start();
    }
    // Its third retry would wait at least 1.69 s; it comes long before.
    QTRY_VERIFY_WITH_TIMEOUT(lastRequestOf(QStringLiteral("/Vehicles")) > vehiclesRequests, 1500);
    QVERIFY2(sinceBack.elapsed() < 1690, qPrintable(QString::number(sinceBack.elapsed())));
    f.server.openStream(lastRequestOf(QStringLiteral("/Vehicles")), R"({"b":{"x":2}})");
    QTRY_COMPARE(vehicles->states.last(), State::Live);
}

// A hung server is found silent; the stream's next request goes out while it is still away and
// may sit in a queue the server never reads. When the server answers again, that request is made
// anew, rather than waited on for as long as the server keeps answering the probe.
void TestLocationStream::requestMadeWhileAwayIsMadeAgain()
{
    Fixture f;
    QVERIFY(f.start());
    StreamRegistry::of(f.database)->setSilenceProbe(300, 300);
    EventRecorder *charges = f.subscribeLive(QStringLiteral("Charges"), R"({"a":{"x":1}})");
    QVERIFY(charges);
    f.server.setOthersUnanswered(true); // hung
    QTRY_COMPARE(charges->states.last(), State::Reconnecting);
    const int whileAway = int(f.server.streams().size());
    QTRY_VERIFY_WITH_TIMEOUT(f.server.streams().size() > whileAway, 5000);
    // The server is back as this request waits unanswered: the next probe is answered.
    f.server.setOthersUnanswered(false);
    const int others = f.server.otherCount();
    QTRY_VERIFY(f.server.otherCount() > others);
    QTRY_VERIFY(f.server.streams().size() > whileAway + 1);
    QVERIFY(f.server.streams().at(whileAway).closed);
    f.server.openStream(int(f.server.streams().size()) - 1, R"({"a":{"x":1}})");
    QTRY_COMPARE(charges->states.last(), State::Live);
}

QTEST_GUILESS_MAIN(TestLocationStream)
#include "tst_locationstream.moc"
