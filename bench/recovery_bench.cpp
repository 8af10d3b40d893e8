// Measures how the client's live lists recover, with three lists open as an administrator's
// windows would hold them:
// - the backend is killed, stays away long enough for the lists' backoffs to grow, and starts
//   again on the same port: the time from its start to the first list live again, and from
//   there to the last;
// - the backend hangs (SIGSTOP): the time until every list shows as offline, and, once it wakes
//   (SIGCONT), until every list is live again;
// - a first load against the hung backend: the time until it shows as offline.
// Times come from the connection-state signals, as the lists' badges show them.
#include "authclient.h"
#include "databaseclient.h"
#include "emulatorprocess.h"
#include "eventwait.h"
#include "subscription.h"
#include "testconfig.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <deque>
#include <memory>

namespace {

using State = Subscription::ConnectionState;

// One open list: its subscription and the time its state last changed.
struct List {
    std::unique_ptr<Subscription> subscription;
    State state = State::Loading;
    qint64 changedAtMs = -1;
};

QElapsedTimer clock_;

void follow(List &list, DatabaseClient *database, const QString &path)
{
    list.subscription = std::make_unique<Subscription>(database->ref(path));
    list.subscription->setChildrenBatched(true);
    list.subscription->setValueIncluded(false);
    QObject::connect(list.subscription.get(), &Subscription::connectionStateChanged,
                     list.subscription.get(), [&list](State state) {
                         list.state = state;
                         list.changedAtMs = clock_.elapsed();
                     });
}

bool all(const std::deque<List> &lists, State state)
{
    for (const List &list : lists) {
        if (list.state != state)
            return false;
    }
    return true;
}

void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes
    clock_.start();
    EmulatorProcess emulator;
    if (!emulator.start())
        fail("the emulator did not start");
    const quint16 port = emulator.port();
    AuthClient auth(TestConfig::forHost(QStringLiteral("127.0.0.1:%1").arg(port)));
    auto *database = new DatabaseClient(&auth, &auth);
    bool signedIn = false;
    QObject context;
    auth.signIn(QString::fromLatin1(EmulatorProcess::AdminEmail), emulator.adminPassword(),
                &context, [&](const AuthResult &result) { signedIn = result.ok(); });
    if (!EventWait::until([&] { return signedIn; }))
        fail("no sign-in");

    // A deque, whose elements stay where they are as it grows: each list's slot is written by
    // its subscription's signal.
    std::deque<List> lists(3);
    follow(lists[0], database, QStringLiteral("TollGatePrice"));
    follow(lists[1], database, QStringLiteral("VehicleInfo"));
    follow(lists[2], database, QStringLiteral("CustomerAccounts"));
    if (!EventWait::until([&] { return all(lists, State::Live); }))
        fail("the lists did not load");

    // A restart after a long absence.
    const int awayMs = 25000;
    emulator.kill();
    if (!EventWait::until([&] { return all(lists, State::Reconnecting); }))
        fail("the lists did not notice the killed backend");
    EventWait::until([] { return false; }, awayMs);
    if (!emulator.start({QStringLiteral("--port"), QString::number(port)}))
        fail("the emulator did not start again");
    const qint64 startedMs = clock_.elapsed();
    if (!EventWait::until([&] { return all(lists, State::Live); }, 120000))
        fail("the lists did not come back");
    qint64 first = INT64_MAX;
    qint64 last = 0;
    for (const List &list : lists) {
        first = std::min(first, list.changedAtMs);
        last = std::max(last, list.changedAtMs);
    }
    std::printf("restart after %d s away: first list live %lld ms after the backend started, "
                "the last %lld ms after the first\n",
                awayMs / 1000, qlonglong(first - startedMs), qlonglong(last - first));

    // A hung backend, then awake again.
    if (!emulator.pause())
        fail("no SIGSTOP");
    const qint64 stoppedMs = clock_.elapsed();
    if (!EventWait::until([&] { return all(lists, State::Reconnecting); }, 120000))
        fail("the lists did not notice the hung backend");
    qint64 offline = 0;
    for (const List &list : lists)
        offline = std::max(offline, list.changedAtMs);
    std::printf("hung backend: every list offline %lld ms after SIGSTOP\n",
                qlonglong(offline - stoppedMs));

    // A first load while it hangs.
    List &fresh = lists.emplace_back();
    const qint64 openedMs = clock_.elapsed();
    // A location none of the open lists follows (ref() takes one key, so not a path below one).
    follow(fresh, database, QStringLiteral("VehicleOwners"));
    if (!EventWait::until([&] { return fresh.state == State::Reconnecting; }, 120000))
        fail("the first load did not notice the hung backend");
    std::printf("first load against the hung backend: offline %lld ms after it was opened\n",
                qlonglong(fresh.changedAtMs - openedMs));

    if (!emulator.resume())
        fail("no SIGCONT");
    const qint64 resumedMs = clock_.elapsed();
    if (!EventWait::until([&] { return all(lists, State::Live); }, 120000))
        fail("the lists did not come back after the hang");
    qint64 firstBack = INT64_MAX;
    qint64 back = 0;
    for (const List &list : lists) {
        firstBack = std::min(firstBack, list.changedAtMs);
        back = std::max(back, list.changedAtMs);
    }
    std::printf("after SIGCONT: the first list live %lld ms later, every list %lld ms later\n",
                qlonglong(firstBack - resumedMs), qlonglong(back - resumedMs));
    return 0;
}
