// Measures the emulator: answered writes per second with 1 and 8 writers, latency from a write
// to its event on each of 1,000 open streams, and resident memory idle and with 100,000 records.
// The writes and the streams are measured twice over, side by side: under the shipped security
// rules and under rules that grant everything, so the rules' cost shows.
#include "emulatorprocess.h"
#include "rawhttpclient.h"
#include "testhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

long residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

// A toll-gate entry as the app writes it; the rules want its id to be its key.
QByteArray record(int i, const QByteArray &id = {})
{
    return QStringLiteral(
               R"({"id":"%1","city":"City %2","location":"Gate %3","vehicle":"car","price":"%4"})")
        .arg(id.isEmpty() ? QString::number(1700000000000000LL + i) : QString::fromLatin1(id))
        .arg(i % 97)
        .arg(i)
        .arg(10 + i % 50)
        .toUtf8();
}

QByteArray registration(const QByteArray &plate)
{
    return R"({"company":"Maruti","model":"Swift","noplate":")" + plate + R"("})";
}

// Charges written by an administrator, or registrations by customers.
double writesPerSecond(quint16 port, const QByteArray &token, int writers, int perWriter,
                       bool customer = false)
{
    std::atomic<int> failures{0};
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            RawHttpClient client;
            if (!client.connectTo(port)) {
                ++failures;
                return;
            }
            for (int i = 0; i < perWriter; ++i) {
                const QByteArray key = "w" + QByteArray::number(w) + "_" + QByteArray::number(i);
                const QByteArray target =
                    (customer ? "/VehicleInfo/" : "/TollGatePrice/") + key + ".json?auth=" + token;
                if (client.request("PUT", target, customer ? registration(key) : record(i, key)) !=
                    200)
                    ++failures;
            }
        });
    }
    for (auto &t : threads)
        t.join();
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (failures)
        std::printf("  (%d failed writes)\n", failures.load());
    return double(writers * perWriter) / seconds;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The emulator built beside this program, wherever it is run from.
    if (qEnvironmentVariableIsEmpty("TOLLGATE_BIN_DIR"))
        qputenv("TOLLGATE_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    const bool writesOnly = QCoreApplication::arguments().contains(QStringLiteral("--writes-only"));
    QTemporaryDir rulesDir;
    const QString grantAll = rulesDir.filePath(QStringLiteral("grant-all.rules.json"));
    {
        QFile file(grantAll);
        if (!file.open(QIODevice::WriteOnly) ||
            file.write(R"({"rules": {".read": true, ".write": true}})") < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(grantAll));
            return 1;
        }
    }

    struct Figures {
        double one = 0;
        double eight = 0;
        double customers = 0;
        double p50 = 0;
        double p99 = 0;
    };
    // One emulator under the given rules: writes, then the 1,000-stream fan-out.
    auto measure = [&](const QStringList &rulesArgs, Figures *figures) {
        EmulatorProcess emulator;
        if (!emulator.start(QStringList{QStringLiteral("--keep-alive"), QStringLiteral("30")} +
                            rulesArgs))
            return false;
        const QByteArray token = emulator.adminToken().toUtf8();
        const QByteArray customer =
            emulator.customerToken(QStringLiteral("driver@example.com")).toUtf8();
        if (token.isEmpty() || customer.isEmpty())
            return false;
        figures->one = writesPerSecond(emulator.port(), token, 1, 5000);
        figures->eight = writesPerSecond(emulator.port(), token, 8, 2500);
        figures->customers = writesPerSecond(emulator.port(), customer, 8, 1000, true);
        if (writesOnly)
            return true;

        // 1,000 customers' streams on one small entry, so the first put of each is cheap.
        RawHttpClient writer;
        writer.connectTo(emulator.port());
        if (writer.request("PUT", "/TollGatePrice/latency.json?auth=" + token,
                           record(0, "latency")) != 200)
            return false;
        const int streamCount = 1000;
        std::vector<QTcpSocket *> streams;
        std::vector<QByteArray> buffers(streamCount);
        std::vector<double> latencies;
        QElapsedTimer clock;
        clock.start();
        qint64 sentAt = 0;
        int pendingFirst = streamCount;
        int received = 0;
        for (int i = 0; i < streamCount; ++i) {
            auto *s = new QTcpSocket(&app);
            streams.push_back(s);
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s, i] {
                buffers[i] += s->readAll();
                qsizetype end;
                while ((end = buffers[i].indexOf("\n\n")) >= 0) {
                    const QByteArray frame = buffers[i].left(end);
                    buffers[i].remove(0, end + 2);
                    if (!frame.contains("event: put"))
                        continue;
                    if (frame.contains("\"path\":\"/\""))
                        --pendingFirst;
                    else {
                        latencies.push_back(double(clock.nsecsElapsed() - sentAt) / 1e6);
                        ++received;
                    }
                }
            });
            s->connectToHost(QStringLiteral("127.0.0.1"), emulator.port());
            s->write("GET /TollGatePrice/latency.json?auth=" + customer +
                     " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
        }
        QElapsedTimer wait;
        wait.start();
        while (pendingFirst > 0 && wait.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        std::printf("  opened %d streams in %lld ms\n", streamCount - pendingFirst, wait.elapsed());

        const int rounds = 100;
        for (int r = 0; r < rounds; ++r) {
            const int expected = received + streamCount;
            sentAt = clock.nsecsElapsed();
            writer.request("PUT", "/TollGatePrice/latency/price.json?auth=" + token,
                           "\"" + QByteArray::number(r) + "\"");
            QElapsedTimer roundTimer;
            roundTimer.start();
            while (received < expected && roundTimer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (latencies.size() != size_t(streamCount * rounds))
            std::printf("  (%zu of %d events arrived)\n", latencies.size(), streamCount * rounds);
        figures->p50 = percentile(latencies, 0.5);
        figures->p99 = percentile(latencies, 0.99);
        for (QTcpSocket *s : streams)
            s->abort();
        QCoreApplication::processEvents();
        return true;
    };

    // Alternating runs, so a passing load on the machine touches both sides alike.
    const int runs = 2;
    std::vector<Figures> shipped(runs);
    std::vector<Figures> open(runs);
    for (int r = 0; r < runs; ++r) {
        std::printf("Run %d: shipped rules\n", r + 1);
        if (!measure({}, &shipped[size_t(r)]))
            return 1;
        std::printf("Run %d: rules granting everything\n", r + 1);
        if (!measure({QStringLiteral("--rules"), grantAll}, &open[size_t(r)]))
            return 1;
    }
    auto best = [](const std::vector<Figures> &all, double Figures::*field, bool higher) {
        double v = all.front().*field;
        for (const Figures &f : all)
            v = higher ? std::max(v, f.*field) : std::min(v, f.*field);
        return v;
    };
    std::printf("\n%-52s %14s %14s %8s\n", "Best of the runs", "shipped rules", "grant all",
                "ratio");
    const struct {
        const char *name;
        double Figures::*field;
        bool higher;
    } rows[] = {{"Answered writes per second, 1 writer (admin)", &Figures::one, true},
                {"Answered writes per second, 8 writers (admin)", &Figures::eight, true},
                {"Answered writes per second, 8 writers (customers)", &Figures::customers, true},
                {"Write-to-event latency on 1,000 streams, p50 ms", &Figures::p50, false},
                {"Write-to-event latency on 1,000 streams, p99 ms", &Figures::p99, false}};
    for (const auto &row : rows) {
        if (writesOnly && !row.higher)
            continue;
        const double a = best(shipped, row.field, row.higher);
        const double b = best(open, row.field, row.higher);
        std::printf("%-52s %14.2f %14.2f %8.3f\n", row.name, a, b, b > 0 ? a / b : 0.0);
    }
    if (writesOnly)
        return 0;

    EmulatorProcess emulator;
    if (!emulator.start({QStringLiteral("--keep-alive"), QStringLiteral("30")})) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    const QByteArray token = emulator.adminToken().toUtf8();
    // The emulator is the child QProcess; find its pid through /proc of our children.
    qint64 pid = 0;
    {
        QFile children(
            QStringLiteral("/proc/%1/task/%1/children").arg(QCoreApplication::applicationPid()));
        if (children.open(QIODevice::ReadOnly))
            pid = children.readAll().trimmed().split(' ').last().toLongLong();
    }
    std::printf("\nResident memory idle: %.1f MB\n", residentKiB(pid) / 1024.0);

    // 100,000 records under TollGatePrice, written in batches of 1,000 by multi-path PATCH.
    RawHttpClient loader;
    loader.connectTo(emulator.port());
    loader.request("DELETE", "/TollGatePrice.json?auth=" + token, {});
    QElapsedTimer load;
    load.start();
    for (int batch = 0; batch < 100; ++batch) {
        QByteArray body = "{";
        for (int i = 0; i < 1000; ++i) {
            const int n = batch * 1000 + i;
            if (i)
                body += ',';
            body += "\"" + QByteArray::number(1700000000000000LL + n) + "\":" + record(n);
        }
        body += '}';
        loader.request("PATCH", "/TollGatePrice.json?auth=" + token, body);
    }
    std::printf("Loaded 100,000 records in %lld ms\n", load.elapsed());
    QByteArray all;
    QElapsedTimer read;
    read.start();
    loader.request("GET", "/TollGatePrice.json?auth=" + token, {}, &all);
    std::printf("GET of 100,000 records: %lld ms, %.1f MB\n", read.elapsed(), all.size() / 1e6);
    std::printf("Resident memory with 100,000 records (after a full read): %.1f MB\n",
                residentKiB(pid) / 1024.0);
    return 0;
}
