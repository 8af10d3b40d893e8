// Measures the app's side of the live lists, subscribed the way their screens subscribe
// (children in one batch, no whole value): the time from subscribing to a location with
// 100,000 children (or as many as given) until the value event, and the client memory the
// subscription takes; the same with the server's part taken out (a recorded first put served
// at once), beside the other modes; and the latency from a write by one client to the child-added
// event at another, over 1,000 writes. Each repeat starts from a client whose earlier streams are
// gone.
//
//   bench_backend [CHILDREN]      (100,000 when not given)
#include "authclient.h"
#include "databaseclient.h"
#include "emulatorprocess.h"
#include "eventwait.h"
#include "jsonscan.h"
#include "locationstream.h"
#include "processmemory.h"
#include "rawhttpclient.h"
#include "scriptedbackend.h"
#include "subscription.h"
#include "testconfig.h"
#include "testhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr int Repeats = 5;
constexpr int LatencyWrites = 1000;

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

double median(std::vector<double> values)
{
    return percentile(std::move(values), 0.5);
}

QJsonObject record(int i)
{
    return QJsonObject{{QStringLiteral("id"), QString::number(1700000000000000LL + i)},
                       {QStringLiteral("city"), QStringLiteral("City %1").arg(i % 97)},
                       {QStringLiteral("location"), QStringLiteral("Gate %1").arg(i)},
                       {QStringLiteral("vehicle"), QStringLiteral("car")},
                       {QStringLiteral("price"), QString::number(10 + i % 50)}};
}

std::unique_ptr<AuthClient> signedIn(const DeploymentConfig &config, const QString &email,
                                     const QString &password)
{
    auto auth = std::make_unique<AuthClient>(config);
    new DatabaseClient(auth.get(), auth.get());
    bool finished = false;
    bool ok = false;
    QObject context;
    auth->signIn(email, password, &context, [&](const AuthResult &result) {
        finished = true;
        ok = result.ok();
    });
    if (!EventWait::until([&] { return finished; }) || !ok)
        return nullptr;
    return auth;
}

DatabaseClient *databaseOf(AuthClient *auth)
{
    return auth->findChild<DatabaseClient *>();
}

struct Load {
    double ms = 0;
    qsizetype children = 0;
};

// Subscribes the way a live list does and waits for the value event.
// whileSubscribed runs after the value event, before the subscription ends.
Load subscribeAndLoad(DatabaseClient *database, bool batched, bool valueIncluded,
                      const std::function<void()> &whileSubscribed = {})
{
    Load load;
    qsizetype batchedChildren = 0;
    qsizetype added = 0;
    bool gotValue = false;
    QElapsedTimer timer;
    timer.start();
    Subscription subscription(database->ref(QStringLiteral("TollGatePrice")));
    subscription.setChildrenBatched(batched);
    subscription.setValueIncluded(valueIncluded);
    QObject::connect(&subscription, &Subscription::childrenLoaded, &subscription,
                     [&](const ChildEntries &children) { batchedChildren = children.size(); });
    QObject::connect(&subscription, &Subscription::childAdded, &subscription,
                     [&](const ChildSnapshot &, const std::optional<QString> &) { ++added; });
    QObject::connect(&subscription, &Subscription::value, &subscription,
                     [&](const ChildSnapshot &location) {
                         load.ms = double(timer.nsecsElapsed()) / 1e6;
                         // The whole value arrives as text; counting its members does not
                         // parse it.
                         qsizetype members = 0;
                         JsonScan::forEachMember(location.json(), [&](auto, auto) {
                             ++members;
                             return true;
                         });
                         load.children = valueIncluded ? members : batchedChildren + added;
                         gotValue = true;
                     });
    if (!EventWait::until([&] { return gotValue; })) {
        std::fprintf(stderr, "no value event within a minute\n");
        std::exit(1);
    }
    if (whileSubscribed)
        whileSubscribed();
    return load;
}

// Lets closed streams go. They are released with deleteLater(), which only the event loop
// honours, and the benchmark's own waits do not run it at the level they were released on.
// Returns how many streams of the client are still alive.
int settle(DatabaseClient *database)
{
    for (int i = 0; i < 3; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    malloc_trim(0);
    return int(database->findChildren<LocationStream *>().size());
}

// settle(), and whether every stream went; a stream left over would be measured with the next.
bool settled(DatabaseClient *database)
{
    if (const int left = settle(database); left != 0) {
        std::fprintf(stderr, "%d streams still open after their subscription ended\n", left);
        return false;
    }
    return true;
}

void printLoads(const char *what, const std::vector<double> &ms, qsizetype children)
{
    std::printf("%-58s", what);
    for (double m : ms)
        std::printf(" %6.0f", m);
    std::printf("  | median %4.0f ms (%lld children)\n", median(ms), (long long)children);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int childCount = argc > 1 ? std::max(1000, std::atoi(argv[1])) / 1000 * 1000 : 100000;
    if (qEnvironmentVariableIsEmpty("TOLLGATE_BIN_DIR"))
        qputenv("TOLLGATE_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());

    EmulatorProcess emulator;
    if (!emulator.start()) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    const DeploymentConfig config =
        TestConfig::forHost(QStringLiteral("127.0.0.1:%1").arg(emulator.port()));
    // A customer's account, enabled as an administrator's "Create New Users" enables it.
    emulator.customerToken(QStringLiteral("reader@example.com"), QStringLiteral("secret1"));
    auto writer =
        signedIn(config, QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword());
    auto reader = signedIn(config, QStringLiteral("reader@example.com"), QStringLiteral("secret1"));
    if (!writer || !reader) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    DatabaseClient *writes = databaseOf(writer.get());
    const DatabaseRef charges = writes->ref(QStringLiteral("TollGatePrice"));

    // The records, 1,000 to a write.
    for (int batch = 0; batch < childCount / 1000; ++batch) {
        QJsonObject fields;
        for (int i = batch * 1000; i < (batch + 1) * 1000; ++i)
            fields.insert(QString::number(1700000000000000LL + i), record(i));
        bool done = false;
        bool stored = false;
        QObject context;
        charges.update(fields, &context, [&](const DatabaseResult &result) {
            done = true;
            stored = result.ok();
        });
        if (!EventWait::until([&] { return done; }) || !stored) {
            std::fprintf(stderr, "the records were not stored\n");
            return 1;
        }
    }
    std::printf("%d children\n\n", childCount);

    // From subscribing to the value event, against the emulator. The memory is the client's
    // share: what the process holds while subscribed over what it held just before, with
    // nothing of the benchmark's own in between.
    DatabaseClient *reads = databaseOf(reader.get());
    if (!settled(reads))
        return 1;
    const double before = ProcessMemory::residentMB();
    const bool peakReset = ProcessMemory::resetPeak();
    std::vector<double> loads;
    std::vector<double> freed;
    qsizetype loaded = 0;
    double subscribed = 0;
    double peak = 0;
    for (int r = 0; r < Repeats; ++r) {
        const Load load = subscribeAndLoad(reads, true, false, [&, first = r == 0] {
            if (!first)
                return;
            subscribed = ProcessMemory::residentMB();
            peak = ProcessMemory::peakMB();
        });
        loads.push_back(load.ms);
        loaded = load.children;
        if (!settled(reads))
            return 1;
        freed.push_back(ProcessMemory::residentMB());
    }
    printLoads("Subscribe to value event, from the emulator (ms):", loads, loaded);
    std::printf("Client memory while subscribed: %.1f MB (%.1f MB resident, %.1f MB before)",
                subscribed - before, subscribed, before);
    if (peakReset)
        std::printf("; peak %.1f MB over before", peak - before);
    std::printf("\nResident once each repeat's stream is gone (MB):");
    for (double mb : freed)
        std::printf(" %.1f", mb);
    std::printf("\n\n");

    QByteArray recorded;
    RawHttpClient raw;
    raw.connectTo(emulator.port());
    const QByteArray token =
        TestHttp()
            .idToken(emulator.baseUrl(), emulator.apiKey(), QStringLiteral("reader@example.com"),
                     QStringLiteral("secret1"))
            .toUtf8();
    std::vector<double> serverGets;
    for (int r = 0; r < Repeats; ++r) {
        QElapsedTimer get;
        get.start();
        const int status = raw.request("GET", "/TollGatePrice.json?auth=" + token, {}, &recorded);
        serverGets.push_back(double(get.nsecsElapsed()) / 1e6);
        if (status != 200) {
            std::fprintf(stderr, "the plain GET was answered with %d\n", status);
            return 1;
        }
    }
    std::printf("The location is %.1f MB as JSON\n", double(recorded.size()) / 1e6);
    printLoads("Plain GET of the location from the emulator (ms):", serverGets, childCount);
    std::printf("\n");

    // The client's own share: the recorded first put, served at once from another thread.
    std::promise<QString> address;
    std::unique_ptr<QThread> serverThread(QThread::create([&] {
        ScriptedBackend scripted;
        scripted.setAutoSnapshot(recorded);
        scripted.listen();
        address.set_value(scripted.hostAndPort());
        QEventLoop loop; // until the thread is told to quit
        loop.exec();
    }));
    serverThread->start();
    auto local = signedIn(TestConfig::forHost(address.get_future().get()),
                          QStringLiteral("x@example.com"), QStringLiteral("secret1"));
    if (!local) {
        std::fprintf(stderr, "sign-in at the local server failed\n");
        return 1;
    }
    for (const auto &[batched, valueIncluded, what] :
         {std::tuple{true, false, "Recorded put: batched, no whole value, as the lists (ms):"},
          std::tuple{true, true, "Recorded put: batched, whole value (ms):"},
          std::tuple{false, false, "Recorded put: child by child, no whole value (ms):"}}) {
        std::vector<double> ms;
        for (int r = 0; r < Repeats; ++r) {
            const Load load = subscribeAndLoad(databaseOf(local.get()), batched, valueIncluded);
            ms.push_back(load.ms);
            loaded = load.children;
            if (!settled(databaseOf(local.get())))
                return 1;
        }
        printLoads(what, ms, loaded);
    }
    local.reset();
    serverThread->quit();
    serverThread->wait();
    std::printf("\n");

    // Latency from a write by the writer to the child-added event at the reader, on the
    // location with all the children, one write at a time.
    for (const bool valueIncluded : {false, true}) {
        if (!settled(reads))
            return 1;
        Subscription subscription(reads->ref(QStringLiteral("TollGatePrice")));
        subscription.setChildrenBatched(true);
        subscription.setValueIncluded(valueIncluded);
        bool ready = false;
        QString awaited;
        QElapsedTimer sent;
        std::vector<double> latencies;
        QObject::connect(&subscription, &Subscription::value, &subscription,
                         [&](const ChildSnapshot &) { ready = true; });
        QObject::connect(&subscription, &Subscription::childAdded, &subscription,
                         [&](const ChildSnapshot &child, const std::optional<QString> &) {
                             if (child.key() == awaited) {
                                 latencies.push_back(double(sent.nsecsElapsed()) / 1e6);
                                 awaited.clear();
                             }
                         });
        if (!EventWait::until([&] { return ready; })) {
            std::fprintf(stderr, "the latency's subscription did not load\n");
            return 1;
        }
        const int base = childCount + (valueIncluded ? 200000 : 100000);
        for (int i = 0; i < LatencyWrites; ++i) {
            awaited = QString::number(1700000000000000LL + base + i);
            sent.start();
            charges.child(awaited).set(record(base + i));
            if (!EventWait::until([&] { return awaited.isEmpty(); }, 10000)) {
                std::fprintf(stderr, "event %d did not arrive\n", i);
                return 1;
            }
        }
        std::printf(
            "Write to child-added at the other client, %d writes%s: p50 %.2f ms, "
            "p99 %.2f ms, max %.2f ms\n",
            LatencyWrites, valueIncluded ? " (listener keeps the whole value)" : ", as the lists",
            percentile(latencies, 0.5), percentile(latencies, 0.99), percentile(latencies, 1.0));
    }
    return 0;
}
