// Measures the emulator: answered writes per second with 1 and 8 writers, latency from a write
// to its event on each of 1,000 open streams, and resident memory idle and with 100,000 records.
// The writes and the streams are measured on two emulators side by side, one under the shipped
// security rules and one under rules that grant everything, so the rules' cost shows. The two
// take turns in short slices, so that whatever else the machine does falls on both alike.
#include "emulatorprocess.h"
#include "rawhttpclient.h"
#include "testhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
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

// The uid an ID token names.
QByteArray uidOf(const QByteArray &token)
{
    const QByteArray claims =
        QByteArray::fromBase64(token.split('.').value(1), QByteArray::Base64UrlEncoding);
    return QJsonDocument::fromJson(claims)[QStringLiteral("sub")].toString().toUtf8();
}

// Charges written by an administrator, or registrations by customers (with their owner, in one
// write at the root, as the app registers), each writer on its own connection; keys carry the
// slice so that every write creates an entry. Returns the seconds.
double writeSlice(quint16 port, const QByteArray &token, int writers, int perWriter, bool customer,
                  int slice, std::atomic<int> *failures)
{
    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    const QByteArray owner = uidOf(token);
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([=] {
            RawHttpClient client;
            if (!client.connectTo(port)) {
                failures->fetch_add(perWriter);
                return;
            }
            for (int i = 0; i < perWriter; ++i) {
                const QByteArray key = "w" + QByteArray::number(w) + "_" +
                                       QByteArray::number(slice) + "_" + QByteArray::number(i);
                const int status =
                    customer
                        ? client.request("PATCH", "/.json?auth=" + token,
                                         "{\"VehicleInfo/" + key + "\":" + registration(key) +
                                             ",\"VehicleOwners/" + key + "\":\"" + owner + "\"}")
                        : client.request("PUT", "/TollGatePrice/" + key + ".json?auth=" + token,
                                         record(i, key));
                if (status != 200)
                    failures->fetch_add(1);
            }
        });
    }
    for (auto &t : threads)
        t.join();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Wall-clock nanoseconds, the clock the kernel stamps arriving data with.
qint64 realtimeNs()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// 1,000 customers' streams on one small entry, counting the events after the first put. Each
// event is timed by the moment the kernel received its last bytes (SO_TIMESTAMPNS), not by when
// this program got round to reading it: a reader thread of its own drains the sockets while the
// main thread writes, so neither the write's own wait nor the reading of 999 other streams
// counts in an event's latency.
struct FanOut {
    std::vector<int> streams;
    std::vector<QByteArray> buffers;
    std::mutex mutex;
    std::vector<double> latencies; // under mutex
    std::atomic<int> pendingFirst{0};
    std::atomic<int> received{0};
    std::atomic<qint64> sentAtNs{0}; // realtimeNs() just before the write went out
    std::atomic<bool> stop{false};
    int epoll = -1;
    std::thread reader;

    bool open(quint16 port, const QByteArray &token, int count)
    {
        buffers.resize(size_t(count));
        pendingFirst = count;
        epoll = epoll_create1(0);
        if (epoll < 0)
            return false;
        const QByteArray request =
            "GET /TollGatePrice/latency.json?auth=" + token +
            " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int on = 1;
            if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 ||
                ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
                ::send(fd, request.constData(), size_t(request.size()), MSG_NOSIGNAL) !=
                    request.size()) {
                if (fd >= 0)
                    ::close(fd);
                return false;
            }
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            streams.push_back(fd);
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.u32 = uint32_t(i);
            epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
        }
        reader = std::thread([this] { read(); });
        return true;
    }

    void read()
    {
        std::vector<epoll_event> ready(256);
        char data[65536];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
        while (!stop) {
            const int n = epoll_wait(epoll, ready.data(), int(ready.size()), 50);
            for (int k = 0; k < n; ++k) {
                const size_t i = ready[size_t(k)].data.u32;
                for (;;) {
                    iovec io{data, sizeof data};
                    msghdr message{};
                    message.msg_iov = &io;
                    message.msg_iovlen = 1;
                    message.msg_control = control;
                    message.msg_controllen = sizeof control;
                    const ssize_t got = recvmsg(streams[i], &message, 0);
                    if (got <= 0)
                        break;
                    qint64 arrivedNs = realtimeNs();
                    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                            timespec stamp{};
                            std::memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                            arrivedNs = qint64(stamp.tv_sec) * 1000000000 + stamp.tv_nsec;
                        }
                    }
                    take(i, QByteArrayView(data, got), arrivedNs);
                }
            }
        }
    }

    void take(size_t i, QByteArrayView bytes, qint64 arrivedNs)
    {
        QByteArray &buffer = buffers[i];
        buffer.append(bytes.data(), bytes.size());
        qsizetype end;
        while ((end = buffer.indexOf("\n\n")) >= 0) {
            const QByteArray frame = buffer.left(end);
            buffer.remove(0, end + 2);
            if (!frame.contains("event: put"))
                continue;
            if (frame.contains("\"path\":\"/\"")) {
                --pendingFirst;
            } else {
                {
                    const std::lock_guard<std::mutex> lock(mutex);
                    latencies.push_back(double(arrivedNs - sentAtNs) / 1e6);
                }
                ++received;
            }
        }
    }

    // Stops the reader; latencies may be read from then on.
    void finish()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
    }

    ~FanOut()
    {
        finish();
        for (const int fd : streams)
            ::close(fd);
        if (epoll >= 0)
            ::close(epoll);
    }
};

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return "?";
    return file.readAll().split(' ').mid(0, 3).join(' ');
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

    // The two emulators, started alike but for their rules.
    struct Side {
        const char *name = "";
        QStringList rulesArgs;
        EmulatorProcess emulator;
        QByteArray admin;
        QByteArray customer;
        std::vector<double> rates[3]; // writes per second of each slice
        FanOut fanOut;
    };
    Side sides[2];
    sides[0].name = "shipped rules";
    sides[1].name = "grant all";
    sides[1].rulesArgs = QStringList{QStringLiteral("--rules"), grantAll};
    for (Side &side : sides) {
        if (!side.emulator.start(QStringList{QStringLiteral("--keep-alive"), QStringLiteral("30")} +
                                 side.rulesArgs)) {
            std::fprintf(stderr, "emulator (%s) did not start\n", side.name);
            return 1;
        }
        side.admin = side.emulator.adminToken().toUtf8();
        side.customer = side.emulator.customerToken(QStringLiteral("driver@example.com")).toUtf8();
        if (side.admin.isEmpty() || side.customer.isEmpty()) {
            std::fprintf(stderr, "no tokens from the emulator (%s)\n", side.name);
            return 1;
        }
    }
    std::printf("Load average at the start: %s\n", loadAverage().constData());

    // Writes, in slices that alternate between the two sides (and which goes first).
    const struct {
        const char *name;
        int writers;
        int perWriter; // in one slice
        int slices;
        bool customer;
    } writeCases[] = {{"Answered writes per second, 1 writer (admin)", 1, 250, 20, false},
                      {"Answered writes per second, 8 writers (admin)", 8, 125, 20, false},
                      {"Answered writes per second, 8 writers (customers)", 8, 50, 20, true}};
    int slice = 0;
    for (int c = 0; c < 3; ++c) {
        const auto &wc = writeCases[c];
        for (int n = 0; n < wc.slices; ++n, ++slice) {
            for (int k = 0; k < 2; ++k) {
                Side &side = sides[(n + k) % 2];
                std::atomic<int> failures{0};
                const double seconds =
                    writeSlice(side.emulator.port(), wc.customer ? side.customer : side.admin,
                               wc.writers, wc.perWriter, wc.customer, slice, &failures);
                side.rates[c].push_back(wc.writers * wc.perWriter / seconds);
                if (failures)
                    std::printf("  (%s: %d failed writes)\n", side.name, failures.load());
            }
        }
    }

    // The fan-out: 1,000 streams on each side, writes alternating between the sides.
    const int streamCount = 1000;
    const int rounds = 100;
    RawHttpClient writers[2];
    if (!writesOnly) {
        for (int i = 0; i < 2; ++i) {
            Side &side = sides[i];
            if (!writers[i].connectTo(side.emulator.port()) ||
                writers[i].request("PUT", "/TollGatePrice/latency.json?auth=" + side.admin,
                                   record(0, "latency")) != 200) {
                std::fprintf(stderr, "cannot write the streams' entry (%s)\n", side.name);
                return 1;
            }
            QElapsedTimer wait;
            wait.start();
            if (!side.fanOut.open(side.emulator.port(), side.customer, streamCount)) {
                std::fprintf(stderr, "cannot open the streams (%s)\n", side.name);
                return 1;
            }
            while (side.fanOut.pendingFirst > 0 && wait.elapsed() < 60000)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::printf("  %s: opened %d streams in %lld ms\n", side.name,
                        streamCount - side.fanOut.pendingFirst, wait.elapsed());
        }
        for (int r = 0; r < rounds; ++r) {
            for (int k = 0; k < 2; ++k) {
                const int i = (r + k) % 2;
                FanOut &fanOut = sides[i].fanOut;
                const int expected = fanOut.received + streamCount;
                fanOut.sentAtNs = realtimeNs();
                const int status = writers[i].request(
                    "PUT", "/TollGatePrice/latency/price.json?auth=" + sides[i].admin,
                    "\"" + QByteArray::number(r) + "\"");
                if (status != 200) {
                    std::fprintf(stderr, "the write was answered with %d (%s)\n", status,
                                 sides[i].name);
                    return 1;
                }
                QElapsedTimer roundTimer;
                roundTimer.start();
                while (fanOut.received < expected && roundTimer.elapsed() < 10000)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        for (Side &side : sides)
            side.fanOut.finish();
        for (const Side &side : sides) {
            if (side.fanOut.latencies.size() != size_t(streamCount * rounds))
                std::printf("  (%s: %zu of %d events arrived)\n", side.name,
                            side.fanOut.latencies.size(), streamCount * rounds);
        }
    }
    std::printf("Load average at the end: %s\n", loadAverage().constData());

    // Medians, so that a slice that met a burst of load elsewhere does not decide; the ratio of
    // the writes is the median of the ratios of the slices taken back to back.
    std::printf("\n%-52s %14s %14s %8s\n", "Medians", sides[0].name, sides[1].name, "ratio");
    auto row = [](const char *name, double a, double b, double ratio) {
        std::printf("%-52s %14.2f %14.2f %8.3f\n", name, a, b, ratio);
    };
    for (int c = 0; c < 3; ++c) {
        std::vector<double> ratios;
        for (size_t n = 0; n < sides[0].rates[c].size(); ++n)
            ratios.push_back(sides[0].rates[c][n] / sides[1].rates[c][n]);
        row(writeCases[c].name, percentile(sides[0].rates[c], 0.5),
            percentile(sides[1].rates[c], 0.5), percentile(ratios, 0.5));
    }
    if (writesOnly)
        return 0;
    for (const double p : {0.5, 0.99}) {
        const double a = percentile(sides[0].fanOut.latencies, p);
        const double b = percentile(sides[1].fanOut.latencies, p);
        row(p == 0.5 ? "Write-to-event latency on 1,000 streams, p50 ms"
                     : "Write-to-event latency on 1,000 streams, p99 ms",
            a, b, b > 0 ? a / b : 0.0);
    }
    for (Side &side : sides) {
        side.fanOut.finish();
        side.emulator.terminate();
    }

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
