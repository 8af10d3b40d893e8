// Measures the emulator: answered writes per second with 1 and 8 writers, latency from a write
// to its event on each of 1,000 open streams, and resident memory idle and with 100,000 records.
#include "emulatorprocess.h"
#include "rawhttpclient.h"
#include "testhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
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

QByteArray record(int i)
{
    return QStringLiteral(
               R"({"id":"%1","city":"City %2","location":"Gate %3","vehicle":"car","price":"%4"})")
        .arg(1700000000000000LL + i)
        .arg(i % 97)
        .arg(i)
        .arg(10 + i % 50)
        .toUtf8();
}

double writesPerSecond(quint16 port, const QByteArray &token, int writers, int perWriter)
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
                const QByteArray target = "/TollGatePrice/w" + QByteArray::number(w) + "_" +
                                          QByteArray::number(i) + ".json?auth=" + token;
                if (client.request("PUT", target, record(i)) != 200)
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
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 65536);
        setrlimit(RLIMIT_NOFILE, &limit);
    }

    EmulatorProcess emulator;
    if (!emulator.start({QStringLiteral("--keep-alive"), QStringLiteral("30")})) {
        std::fprintf(stderr, "emulator did not start\n");
        return 1;
    }
    TestHttp http;
    const QByteArray token =
        http.idToken(emulator.baseUrl(), emulator.apiKey(),
                     QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword())
            .toUtf8();
    if (token.isEmpty()) {
        std::fprintf(stderr, "could not sign in\n");
        return 1;
    }
    // The emulator is the child QProcess; find its pid through /proc of our children.
    qint64 pid = 0;
    {
        QFile children(
            QStringLiteral("/proc/%1/task/%1/children").arg(QCoreApplication::applicationPid()));
        if (children.open(QIODevice::ReadOnly))
            pid = children.readAll().trimmed().split(' ').last().toLongLong();
    }
    std::printf("Resident memory idle: %.1f MB\n", residentKiB(pid) / 1024.0);

    std::printf("Answered writes per second, 1 writer:  %.0f\n",
                writesPerSecond(emulator.port(), token, 1, 5000));
    std::printf("Answered writes per second, 8 writers: %.0f\n",
                writesPerSecond(emulator.port(), token, 8, 2500));
    if (QCoreApplication::arguments().contains(QStringLiteral("--writes-only")))
        return 0;

    // 1,000 streams on one small path, so the first put of each is cheap.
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
        s->write("GET /latency.json?auth=" + token +
                 " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n");
    }
    QElapsedTimer wait;
    wait.start();
    while (pendingFirst > 0 && wait.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    std::printf("Opened %d streams in %lld ms\n", streamCount - pendingFirst, wait.elapsed());

    RawHttpClient writer;
    writer.connectTo(emulator.port());
    const int rounds = 100;
    for (int r = 0; r < rounds; ++r) {
        const int expected = received + streamCount;
        sentAt = clock.nsecsElapsed();
        writer.request("PUT", "/latency/value.json?auth=" + token, QByteArray::number(r));
        QElapsedTimer roundTimer;
        roundTimer.start();
        while (received < expected && roundTimer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    std::printf("Write-to-event latency on %d streams over %d writes (%zu events): p50 %.2f ms, "
                "p99 %.2f ms, max %.2f ms\n",
                streamCount, rounds, latencies.size(), percentile(latencies, 0.5),
                percentile(latencies, 0.99), percentile(latencies, 1.0));
    for (QTcpSocket *s : streams)
        s->abort();
    QCoreApplication::processEvents();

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
