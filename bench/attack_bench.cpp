// Runs each kind of hostile load against a fresh emulator for a bounded time on loopback and
// prints, per kind: the worst time an honest client waited meanwhile for a read (a new
// connection each time), how many of its reads failed, the slowest answer the attacker got, and
// the emulator's peak resident memory against its memory budget.
#include "emulatorprocess.h"
#include "testhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Given to the emulator as --memory-budget in prepare() and printed beside the measured peak, so
// the two figures in a row belong together.
constexpr int BudgetMB = 512;
// This is how long run() leaves stop unset, not how long a row takes. A load still waiting for a
// reply when stop is set finishes that wait first, and what a load sets up itself, such as its
// streams, comes out of the same 6 s.
constexpr int AttackSeconds = 6;

// Blocking POSIX sockets: thousands of them, from plain threads, cost less than QTcpSockets.
// source: a loopback address of the client's own (127.0.0.2 stands for another client), or 0.
int connectTo(quint16 port, int receiveBuffer = 0, quint32 source = 0)
{
    // The caller owns the descriptor and must close it. The failure paths below close it
    // themselves and give -1, so a caller has nothing to release then.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    // Has to come before connect(), because the TCP window scale is agreed in the handshake. With
    // a small buffer a client that does not read fills up early, and the rest of the data stays on
    // the emulator's side, where its memory is measured.
    if (receiveBuffer > 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    if (source != 0) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(source);
        if (::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, QByteArrayView data)
{
    while (!data.isEmpty()) {
        // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // connection the emulator has closed into an error; without it SIGPIPE would end the whole
        // benchmark.
        const ssize_t n = ::send(fd, data.data(), size_t(data.size()), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data = data.sliced(n);
    }
    return true;
}

// Reads one reply; its status, or 0 when none came within timeoutMs. The head is looked for
// only until it is found, so a large body costs this reader no more than its bytes.
int readReply(int fd, int timeoutMs)
{
    // The head is kept; the body is only counted, as a client that streams it on would, so that
    // the figure is not the reader's own copying of megabytes.
    QByteArray head;
    QElapsedTimer timer;
    timer.start();
    char chunk[65536];
    // Both -1 values mean "not known yet": headEnd until the blank line is found, total until the
    // length has been read from the head.
    qsizetype headEnd = -1;
    qint64 total = -1;
    qint64 received = 0;
    for (;;) {
        if (headEnd < 0) {
            headEnd = head.indexOf("\r\n\r\n");
            if (headEnd >= 0) {
                const QByteArray lower = head.left(headEnd).toLower();
                const qsizetype at = lower.indexOf("content-length:");
                // "content-length:" is 15 characters long, hence at + 15. If it is the last
                // header, no '\r' follows it in lower, the computed length is negative and mid()
                // takes the rest. Without the header the length is 0 and the reply ends at its
                // blank line, which is what lets a 100 Continue or the head of an endless event
                // stream return at once.
                const qint64 length = at < 0 ? 0
                                             : lower.mid(at + 15, lower.indexOf('\r', at) - at - 15)
                                                   .trimmed()
                                                   .toLongLong();
                // Counted from the first byte of the reply, as received is. A blank line found at
                // offset 100 and a Content-Length of 20 give 100 + 4 + 20 = 124.
                total = headEnd + 4 + length;
            }
        }
        // Checked before waiting, or a reply that is already complete would sit out the timeout.
        // In "HTTP/1.1 200 OK" the status is the three characters from offset 9. Bytes that came
        // in the same chunk after the reply are dropped, so a caller should have only one reply
        // outstanding on the connection.
        if (total >= 0 && received >= total)
            return head.mid(9, 3).toInt();
        pollfd p{fd, POLLIN, 0};
        // The limit covers the whole reply: a peer that sends a byte now and then uses up the same
        // timeoutMs and does not renew it.
        const int left = int(timeoutMs - timer.elapsed());
        if (left <= 0 || ::poll(&p, 1, left) <= 0)
            return 0;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return 0;
        // The chunk that completes the head may bring the start of the body with it. That part is
        // kept too, but from the next pass on head no longer grows.
        if (headEnd < 0)
            head.append(chunk, n);
        received += n;
    }
}

QByteArray request(const QByteArray &method, const QByteArray &target, const QByteArray &body,
                   const QByteArray &extra = {})
{
    // extra must consist of whole header lines, each ending in "\r\n", or it would run into
    // Content-Length. An empty body still gets "Content-Length: 0".
    return method + ' ' + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra +
           "Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

long statusKiB(qint64 pid, const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // field includes the colon. For "VmHWM:" a line like "VmHWM:   12345 kB" leaves "12345 kB"
    // after trimming, and the first word gives 12345. The result is -1 when the process is gone or
    // has no such line.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toLong();
    }
    return -1;
}

void resetPeak(qint64 pid)
{
    QFile refs(QStringLiteral("/proc/%1/clear_refs").arg(pid));
    // Writing 5 to clear_refs makes Linux set the peak resident size, VmHWM, back to the current
    // one. If the file cannot be opened nothing is reported, and the peak then still includes what
    // came before.
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// run() gives the probe and the load a Result each and joins the two only after both threads have
// ended, so the fields need no lock. The honest figures come from probe(); worstAttackMs and note
// come from the load.
struct Result {
    double worstHonestMs = 0;
    std::vector<double> honestMs;
    int honestFailures = 0;
    int honestProbes = 0;
    double worstAttackMs = 0;
    // Printed as the last cell of a table row, so a '|' in it would split the cell.
    QByteArray note;
};

// Probes with a read on a new connection every 50 ms until stop.
void probe(quint16 port, const QByteArray &token, std::atomic<bool> &stop, Result &result)
{
    const QByteArray get = "GET /fixture.json?auth=" + token +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // stop is looked at only between reads. A read under way when it is set still runs to its end,
    // at most 20 s, and is counted like the others.
    while (!stop) {
        QElapsedTimer timer;
        timer.start();
        const int fd = connectTo(port);
        // A connection that fails, a send that fails and a reply that does not come all give
        // status 0 and count as a failed read. The time covers connecting too, since waiting to be
        // let in is part of what an honest client feels.
        const int status = fd >= 0 && sendAll(fd, get) ? readReply(fd, 20000) : 0;
        if (fd >= 0)
            ::close(fd);
        result.worstHonestMs = std::max(result.worstHonestMs, timer.nsecsElapsed() / 1e6);
        result.honestMs.push_back(timer.nsecsElapsed() / 1e6);
        ++result.honestProbes;
        if (status != 200)
            ++result.honestFailures;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Filled by prepare() and only read afterwards, so a load's threads can share it. The emulator is
// not owned and must outlive the Context.
struct Context {
    EmulatorProcess *emulator;
    QByteArray adminToken;
    QByteArray customerToken; // an enabled customer's
    QByteArray selfMadeToken; // an account anyone can make with the public sign-up
};

using Attack = std::function<void(const Context &, std::atomic<bool> &stop, Result &)>;

// Repeats one request on one connection until stop, timing each answer.
void repeat(const Context &c, std::atomic<bool> &stop, Result &r, const QByteArray &req,
            int expected)
{
    int fd = connectTo(c.emulator->port());
    while (!stop) {
        QElapsedTimer timer;
        timer.start();
        // The emulator may refuse a request and close before it has taken the whole body, and then
        // the send fails. That try is neither timed nor checked; it is made again on a new
        // connection.
        if (fd < 0 || !sendAll(fd, req)) {
            ::close(fd);
            fd = connectTo(c.emulator->port());
            continue;
        }
        const int status = readReply(fd, 60000);
        r.worstAttackMs = std::max(r.worstAttackMs, timer.nsecsElapsed() / 1e6);
        // Later surprises overwrite earlier ones, so the note shows the last unexpected status.
        // "answered 0" means that no reply came within 60 s or that the connection broke.
        if (status != expected)
            r.note = "answered " + QByteArray::number(status);
        // After a timeout the old answer could still arrive and be taken for the answer to the
        // next request, so the connection is given up.
        if (status == 0) {
            ::close(fd);
            fd = connectTo(c.emulator->port());
        }
    }
    ::close(fd);
}

QByteArray bigPatch()
{
    QByteArray body = "{";
    for (int i = 0; i < 40000; ++i)
        body += "\"k/" + QByteArray::number(i) + "\":1,";
    // Each entry leaves a comma behind it, and the last comma becomes the closing brace:
    // {"k/0":1,"k/1":1, turns into {"k/0":1,"k/1":1}.
    body.back() = '}';
    return body;
}

QByteArray zeros(qsizetype bytes)
{
    // Gives bytes / 2 zeros in bytes + 1 characters when bytes is even. zeros(8) repeats "0,"
    // three times and adds the last zero: [0,0,0,0], 9 characters.
    return '[' + QByteArray("0,").repeated(bytes / 2 - 1) + "0]";
}

void attackPatch(const Context &c, std::atomic<bool> &stop, Result &r)
{
    static const QByteArray body = bigPatch();
    // 413 is the expected refusal. If the emulator took the write or answered otherwise, the row's
    // note would say so.
    repeat(c, stop, r, request("PATCH", "/spam.json?auth=" + c.adminToken, body), 413);
}

void attackArray(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 16 * 1024 * 1024 - 16 makes a body of 16,777,201 bytes, 15 short of 16 MiB, with 8,388,600
    // values in it. It is small in bytes for what it holds, so the number of values is what weighs
    // here.
    static const QByteArray body = zeros(16 * 1024 * 1024 - 16);
    repeat(c, stop, r, request("PUT", "/spam.json?auth=" + c.adminToken, body), 413);
}

void attackArrayNoToken(const Context &c, std::atomic<bool> &stop, Result &r)
{
    static const QByteArray body = zeros(16 * 1024 * 1024 - 16);
    repeat(c, stop, r, request("PUT", "/spam.json", body), 401);
}

// Sends all of data unless stop comes first; a full socket buffer is waited out.
bool sendUntil(int fd, QByteArrayView data, const std::atomic<bool> &stop)
{
    // A blocking send() now gives up after 0.2 s with EAGAIN, and the loop gets to look at stop.
    // Without this, an emulator that no longer reads would hold the thread, and with it the join
    // in run(), without end. The setting stays on the socket after the call.
    timeval patience{0, 200000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    while (!data.isEmpty() && !stop) {
        const ssize_t n = ::send(fd, data.data(), size_t(data.size()), MSG_NOSIGNAL);
        if (n > 0)
            data = data.sliced(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return false;
    }
    // True means that the kernel took the last byte, not that the emulator has read it.
    return data.isEmpty();
}

void attackTrickle(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 40 connections of one customer each announce a 16 MB body and send 15 MB of it side by
    // side, then stall. The emulator takes the bytes as they come, within the customer's share
    // of the budget, and cuts off with 503 the bodies that do not fit in it.
    constexpr int Connections = 40;
    // Expect: 100-continue makes the emulator judge the head before any body is sent, so the loop
    // below can tell the connections let through from those refused. The 15 MiB sent later are
    // 1,048,360 bytes fewer than the 16,777,000 announced, so no request is ever complete.
    const QByteArray head = "PUT /VehicleInfo/x.json?auth=" + c.customerToken +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777000\r\n"
                            "Expect: 100-continue\r\n\r\n";
    std::vector<int> fds;
    std::vector<int> taken;
    int refused = 0;
    for (int i = 0; i < Connections && !stop; ++i) {
        const int fd = connectTo(c.emulator->port());
        if (fd < 0)
            continue;
        fds.push_back(fd);
        const int status = sendAll(fd, head) ? readReply(fd, 30000) : 0;
        if (status == 100)
            taken.push_back(fd);
        else if (status == 503)
            ++refused;
    }
    // One body for all the senders, who only read it; a copy for each would take up to 600 MB
    // here. It must outlive them, which the joins below see to.
    const QByteArray body(15 * 1024 * 1024, ' ');
    std::atomic<int> whole{0};
    std::vector<std::thread> senders;
    for (int fd : taken) {
        // fd is captured by value because the loop variable is gone by the time the thread may
        // run. The rest is captured by reference and stays in place until the joins.
        senders.emplace_back([&, fd] {
            if (sendUntil(fd, body, stop))
                ++whole;
        });
    }
    for (auto &t : senders)
        t.join();
    // The connections are held open until the end of the run so that the emulator keeps whatever
    // it has stored for the unfinished bodies while the probe goes on.
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int cut = 0;
    for (int fd : taken) {
        // Read only now, after stop: a 503 sent earlier waits in the socket's buffer. Silence
        // means that the body was still being held. At 100 ms each, 40 connections add at most 4 s
        // to the run.
        if (readReply(fd, 100) == 503)
            ++cut;
    }
    r.note = QByteArray::number(taken.size()) + " of " + QByteArray::number(Connections) +
             " heads let through, " + QByteArray::number(whole.load()) + " sent their 15 MB, " +
             QByteArray::number(cut) + " cut off with 503 at the account's share, " +
             QByteArray::number(refused) + " refused with 503 at the head";
    for (int fd : fds)
        ::close(fd);
}

void attackSelfMadeHeads(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // An account anyone can make sends 34 heads announcing 16 MB bodies and no body, and does
    // it again every 2 s.
    const QByteArray head = "PUT /VehicleInfo/X.json?auth=" + c.selfMadeToken +
                            " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16777216\r\n\r\n";
    int rounds = 0;
    int refused = 0;
    int other = 0;
    while (!stop) {
        std::vector<int> fds;
        for (int i = 0; i < 34; ++i) {
            const int fd = connectTo(c.emulator->port());
            if (fd >= 0 && sendAll(fd, head))
                fds.push_back(fd);
        }
        for (int fd : fds) {
            // The timer starts when this connection's turn to be read comes, not when its head was
            // sent. A reply that arrived while earlier ones were being read therefore shows as
            // nearly no wait.
            QElapsedTimer timer;
            timer.start();
            const int status = readReply(fd, 500);
            if (status == 401) {
                ++refused;
                r.worstAttackMs = std::max(r.worstAttackMs, timer.nsecsElapsed() / 1e6);
            } else {
                ++other;
            }
        }
        ++rounds;
        // The sockets stay open through the pause, so anything the emulator set aside for the
        // announced bodies would stay set aside and show in its peak. stop is looked at once a
        // round, so the load can end some seconds late.
        std::this_thread::sleep_for(std::chrono::seconds(2));
        for (int fd : fds)
            ::close(fd);
    }
    r.note = QByteArray::number(rounds) + " rounds; " + QByteArray::number(refused) +
             " heads refused with 401 at once, " + QByteArray::number(other) +
             " not answered within 0.5 s";
}

void attackParsedWrites(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 51 connections of one customer each PUT a 10 MB string where a registration belongs, over
    // and over: each is parsed before the rules refuse it.
    const QByteArray body = '"' + QByteArray(10 * 1000 * 1000, 'x') + '"';
    std::vector<std::thread> threads;
    std::atomic<int> refused{0};
    std::atomic<int> busy{0};
    std::atomic<int> other{0};
    for (int t = 0; t < 51; ++t) {
        threads.emplace_back([&, t] {
            const QByteArray req = request(
                "PUT", "/VehicleInfo/P" + QByteArray::number(t) + ".json?auth=" + c.customerToken,
                body);
            int fd = connectTo(c.emulator->port());
            while (!stop) {
                QElapsedTimer timer;
                timer.start();
                // sendUntil() also gives up when stop comes, which leaves status 0. Such a cut-off
                // try is not counted as "otherwise", since it says nothing about the emulator.
                const int status = fd >= 0 && sendUntil(fd, req, stop) ? readReply(fd, 30000) : 0;
                if (status == 401)
                    ++refused;
                else if (status == 503)
                    ++busy;
                else if (!stop)
                    ++other;
                // A 401 here answers a request that was sent whole, so the connection can carry
                // the next one. After anything else it may have been broken off partway, and a new
                // request on it could be read as the rest of the old body.
                if (status != 401) {
                    ::close(fd);
                    fd = connectTo(c.emulator->port());
                }
            }
            ::close(fd);
        });
    }
    for (auto &t : threads)
        t.join();
    r.note = QByteArray::number(refused.load()) + " refused by the rules after parsing, " +
             QByteArray::number(busy.load()) + " with 503, " + QByteArray::number(other.load()) +
             " otherwise";
}

void attackSlowHeads(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 1,000 connections each send a byte of a head a second, and connect again when closed.
    constexpr int Connections = 1000;
    // -1 marks a place without a connection, so the first pass opens all 1,000. Those count in
    // reconnects as well, which is why the note takes Connections off again.
    std::vector<int> fds(Connections, -1);
    int reconnects = 0;
    while (!stop) {
        for (int &fd : fds) {
            // The head grows as "GGG..." and never ends. A closed connection is noticed only when
            // a send fails, which may be one pass late, since TCP can accept the first byte after
            // the other end has closed.
            if (fd < 0 || !sendAll(fd, "G")) {
                if (fd >= 0)
                    ::close(fd);
                fd = connectTo(c.emulator->port());
                ++reconnects;
            }
        }
        // The second's pause is cut into ten parts so that stop is seen within about 0.1 s.
        for (int i = 0; i < 10 && !stop; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    r.note = QByteArray::number(Connections) + " slow heads, " +
             QByteArray::number(reconnects - Connections) + " connections made again";
    for (int fd : fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

void attackStreamsLargestPatch(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 4,000 streams on locations where nothing is, while the customer loops the largest PATCH
    // it may send: 3,000 registrations (12,000 values with their paths).
    std::vector<int> fds;
    for (int i = 0; i < 4000 && !stop; ++i) {
        // The requests all go out before any answer is read, so the streams are set up side by
        // side. Each asks for a location of its own, empty0 to empty3999, and the PATCH below
        // writes p0 to p2999: none of them is ever touched by it.
        const int fd = connectTo(c.emulator->port(), 4096);
        if (fd >= 0 && sendAll(fd, "GET /VehicleInfo/empty" + QByteArray::number(i) +
                                       ".json?auth=" + c.customerToken +
                                       " HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                       "Accept: text/event-stream\r\n\r\n"))
            fds.push_back(fd);
        else if (fd >= 0)
            ::close(fd);
    }
    int open = 0;
    for (int fd : fds) {
        // Returns at the blank line when the head gives no length, and nothing is read from the
        // stream afterwards.
        if (readReply(fd, 30000) == 200)
            ++open;
    }
    QByteArray patch = "{";
    for (int i = 0; i < 3000; ++i)
        patch += "\"p" + QByteArray::number(i) + "\":1,";
    patch.back() = '}';
    std::vector<double> times;
    int fd = connectTo(c.emulator->port());
    const QByteArray req = request("PATCH", "/VehicleInfo.json?auth=" + c.customerToken, patch);
    while (!stop) {
        QElapsedTimer timer;
        timer.start();
        // Only PATCHes answered with 200 are timed. Others cost a new connection and enter neither
        // the count nor the median in the note.
        if (fd < 0 || !sendAll(fd, req) || readReply(fd, 60000) != 200) {
            ::close(fd);
            fd = connectTo(c.emulator->port());
            continue;
        }
        times.push_back(timer.nsecsElapsed() / 1e6);
        r.worstAttackMs = std::max(r.worstAttackMs, times.back());
    }
    ::close(fd);
    // The median needs the times in order; index size / 2 is the upper of the two middle ones when
    // their number is even. For 4 times it is the third smallest.
    std::sort(times.begin(), times.end());
    r.note = QByteArray::number(open) + " streams open; " + QByteArray::number(times.size()) +
             " PATCHes, median " +
             QByteArray::number(times.empty() ? 0.0 : times[times.size() / 2], 'f', 0) + " ms";
    for (int f : fds)
        ::close(f);
}

void attackPipelined(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // A sign-in, then more and more bytes on the same connection, never reading.
    const int fd = connectTo(c.emulator->port());
    const QByteArray signIn =
        request("POST",
                "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=" +
                    QByteArray(EmulatorProcess::ApiKey),
                R"({"email":"nobody@example.com","password":"wrong-password"})",
                "Content-Type: application/json\r\n");
    sendAll(fd, signIn);
    // A send waits 0.1 s at most, so a full socket buffer cannot keep the loop from seeing stop.
    timeval patience{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    // One request is 66 bytes, so the block holds 132,000. A send may take only part of it and the
    // next starts the block again from its beginning, so what the emulator receives need not be
    // whole requests.
    const QByteArray junk = request("GET", "/fixture.json", {}).repeated(2000);
    qint64 sent = 0;
    while (!stop) {
        const ssize_t n = ::send(fd, junk.constData(), size_t(junk.size()), MSG_NOSIGNAL);
        // sent counts what the kernel took, so it shows how far the emulator and the socket
        // buffers let the sender run ahead. The pause keeps this loop from spinning once the
        // buffers are full or the connection is closed.
        if (n > 0)
            sent += n;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    r.note = QByteArray::number(sent / (1024 * 1024)) + " MB sent";
    ::close(fd);
}

// Opens streams that are never read past the head of the answer; returns how many the emulator
// answered with an event stream.
int openStreams(const Context &c, int count, const QByteArray &path, std::vector<int> *fds)
{
    const QByteArray get = "GET " + path + "?auth=" + c.customerToken +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/event-stream\r\n\r\n";
    // The descriptors go into fds and the caller must close them, but not before its load is over:
    // closing one ends its stream. The count that is returned covers all of fds, so it should be
    // empty on entry.
    for (int i = 0; i < count; ++i) {
        const int fd = connectTo(c.emulator->port(), 4096);
        if (fd >= 0 && sendAll(fd, get))
            fds->push_back(fd);
    }
    int open = 0;
    for (int fd : *fds) {
        if (readReply(fd, 30000) == 200)
            ++open;
    }
    return open;
}

void attackStreamsSmallWrites(const Context &c, std::atomic<bool> &stop, Result &r)
{
    std::vector<int> fds;
    const int open = openStreams(c, 1000, "/feed.json", &fds);
    const QByteArray value = '"' + QByteArray(1000, 'x') + '"';
    // Each PUT changes a place below /feed, which all the streams watch, so one write of about 1
    // KB becomes up to 1,000 events that nobody reads.
    repeat(c, stop, r, request("PUT", "/feed/v.json?auth=" + c.adminToken, value), 200);
    r.note = QByteArray::number(open) + " streams open";
    for (int fd : fds)
        ::close(fd);
}

void attackStreamsLargeValue(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // Ten 1 MB strings: 10 MB at one location, which 150 streams ask for and never read.
    for (int i = 0; i < 10; ++i) {
        // Written before the streams open, so the whole value is in their first event. If each of
        // the 150 streams held its own copy, that would be about 1,500 MB, nearly three times the
        // budget.
        const int fd = connectTo(c.emulator->port());
        sendAll(fd, request("PUT", "/large/" + QByteArray::number(i) + ".json?auth=" + c.adminToken,
                            '"' + QByteArray(1024 * 1024, 'v') + '"'));
        readReply(fd, 30000);
        ::close(fd);
    }
    std::vector<int> fds;
    const int open = openStreams(c, 150, "/large.json", &fds);
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    r.note = QByteArray::number(open) + " streams open";
    for (int fd : fds)
        ::close(fd);
}

void attackIdleConnections(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // Whether the emulator spins shows in its CPU time while the connections sit there. The
    // honest reads cost some of it too, so their share is measured first, on their own.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(c.emulator->processId()));
    const auto cpuSeconds = [&stat] {
        if (!stat.open(QIODevice::ReadOnly))
            return -1.0;
        const QByteArray text = stat.readAll();
        // Closed again so that the next call opens it anew and gets current figures.
        stat.close();
        // The fields after the command name, which is in parentheses and may hold spaces.
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        // Counting starts at the state, the third field of /proc/PID/stat, so indexes 11 and 12
        // are its fields 14 and 15: user and system time in clock ticks. 120 + 30 ticks at 100 a
        // second are 1.5 s.
        return fields.size() > 12 ? double(fields[11].toLongLong() + fields[12].toLongLong()) /
                                        double(sysconf(_SC_CLK_TCK))
                                  : -1.0;
    };
    const auto share = [&cpuSeconds](double fromCpu, const QElapsedTimer &since) {
        // Percent of one core: 0.15 s of CPU in 1.5 s is 10%. More than one busy thread can take
        // it above 100.
        return (cpuSeconds() - fromCpu) / (since.nsecsElapsed() / 1e9) * 100.0;
    };
    double from = cpuSeconds();
    QElapsedTimer timer;
    timer.start();
    // run() starts the probe before the load, so this stretch measures the emulator with the
    // honest reads and nothing else.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const double alone = share(from, timer);

    std::vector<int> fds;
    // More connections than the 1,024 files this case allows the emulator. connect() can still
    // succeed for the surplus, since the kernel completes the handshake before the emulator
    // accepts, so the number in the note is not the number accepted.
    for (int i = 0; i < 1070 && !stop; ++i) {
        const int fd = connectTo(c.emulator->port());
        if (fd >= 0)
            fds.push_back(fd);
    }
    // Taken once the connections are made, so the cost of opening them is not counted as idling.
    from = cpuSeconds();
    timer.restart();
    while (!stop)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const double held = share(from, timer);
    r.note = QByteArray::number(fds.size()) + " connections; emulator CPU " +
             QByteArray::number(held, 'f', 1) + "% over the last " +
             QByteArray::number(timer.elapsed() / 1000.0, 'f', 1) + " s with them open, " +
             QByteArray::number(alone, 'f', 1) + "% before them (the honest reads alone)";
    for (int fd : fds)
        ::close(fd);
}

void attackSignIns(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 150 clients sign in over and over to addresses of no account.
    std::vector<std::thread> threads;
    std::atomic<int> answered{0};
    for (int t = 0; t < 150; ++t) {
        threads.emplace_back([&, t] {
            int fd = connectTo(c.emulator->port());
            for (int i = 0; !stop; ++i) {
                const QByteArray body = "{\"email\":\"x" + QByteArray::number(t) + "-" +
                                        QByteArray::number(i) +
                                        "@example.com\",\"password\":\"guess-guess\"}";
                if (fd < 0 ||
                    !sendAll(fd, request("POST",
                                         "/identitytoolkit.googleapis.com/v1/"
                                         "accounts:signInWithPassword?key=" +
                                             QByteArray(EmulatorProcess::ApiKey),
                                         body, "Content-Type: application/json\r\n")) ||
                    readReply(fd, 30000) == 0) {
                    ::close(fd);
                    fd = connectTo(c.emulator->port());
                    continue;
                }
                ++answered;
            }
            ::close(fd);
        });
    }
    // The administrator signs in meanwhile, every half second.
    TestHttp http;
    // Any answer but 200 counts as a failure, even a polite refusal: the question is whether the
    // administrator can still get in during the flood.
    int adminFailures = 0;
    int adminTries = 0;
    while (!stop) {
        QElapsedTimer timer;
        timer.start();
        const auto reply =
            http.signIn(c.emulator->baseUrl(), c.emulator->apiKey(),
                        QLatin1String(EmulatorProcess::AdminEmail), c.emulator->adminPassword());
        r.worstAttackMs = std::max(r.worstAttackMs, timer.nsecsElapsed() / 1e6);
        ++adminTries;
        if (reply.status != 200)
            ++adminFailures;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    // The threads use this function's locals by reference, and destroying a std::thread that was
    // not joined ends the program.
    for (auto &t : threads)
        t.join();
    r.note = "admin sign-ins " + QByteArray::number(adminTries - adminFailures) + "/" +
             QByteArray::number(adminTries) + " (slowest in the attack column), flood answered " +
             QByteArray::number(answered.load());
}

void attackSignInsElsewhere(const Context &c, std::atomic<bool> &stop, Result &r)
{
    // 150 clients at 127.0.0.2 sign in over and over to addresses of no account, and guess the
    // customer's password; the customer signs in from 127.0.0.3 every half second.
    constexpr quint32 Flood = 0x7f000002;
    constexpr quint32 Customer = 0x7f000003;
    // The texts go into the JSON as they are, so they must not hold quotes or backslashes.
    const auto signIn = [](const QByteArray &email, const QByteArray &password) {
        return request("POST",
                       "/identitytoolkit.googleapis.com/v1/accounts:signInWithPassword?key=" +
                           QByteArray(EmulatorProcess::ApiKey),
                       "{\"email\":\"" + email + "\",\"password\":\"" + password + "\"}",
                       "Content-Type: application/json\r\n");
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 150; ++t) {
        threads.emplace_back([&, t] {
            int fd = connectTo(c.emulator->port(), 0, Flood);
            for (int i = 0; !stop; ++i) {
                // Thread 0 keeps guessing at the real customer's account; the other 149 use a new
                // address for each try. The run thus covers both a throttle tied to the account
                // and a flood of unknown names.
                const QByteArray email = t == 0 ? QByteArray("customer@example.com")
                                                : "x" + QByteArray::number(t) + "-" +
                                                      QByteArray::number(i) + "@example.com";
                if (fd < 0 || !sendAll(fd, signIn(email, "guess-guess")) ||
                    readReply(fd, 30000) == 0) {
                    ::close(fd);
                    fd = connectTo(c.emulator->port(), 0, Flood);
                }
            }
            ::close(fd);
        });
    }
    int tries = 0;
    int failures = 0;
    while (!stop) {
        QElapsedTimer timer;
        timer.start();
        // A new connection from an address that takes no part in the flood. A failure or a long
        // wait here means that guesses made elsewhere reach the real customer.
        const int fd = connectTo(c.emulator->port(), 0, Customer);
        const int status =
            fd >= 0 && sendAll(fd, signIn("customer@example.com", "customer-password"))
                ? readReply(fd, 30000)
                : 0;
        ::close(fd);
        r.worstAttackMs = std::max(r.worstAttackMs, timer.nsecsElapsed() / 1e6);
        ++tries;
        if (status != 200)
            ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    for (auto &t : threads)
        t.join();
    r.note = "customer sign-ins from elsewhere " + QByteArray::number(tries - failures) + "/" +
             QByteArray::number(tries) + " (slowest in the attack column)";
}

Result run(const Context &c, const Attack &attack)
{
    Result r;
    // Done after prepare() and before either thread starts, so the peak leaves out any higher use
    // during the setup.
    resetPeak(c.emulator->processId());
    std::atomic<bool> stop{false};
    // The probe runs through the load's whole life, its setup included. r and a are separate
    // because the two threads write at the same time.
    std::thread prober([&] { probe(c.emulator->port(), c.adminToken, stop, r); });
    Result a;
    std::thread attacker([&] { attack(c, stop, a); });
    std::this_thread::sleep_for(std::chrono::seconds(AttackSeconds));
    stop = true;
    // Both joins must come before the results are put together, and before stop, r and a go out of
    // scope. They wait for as long as the load takes to notice stop, so a new load must look at it
    // regularly and bound its waits.
    attacker.join();
    prober.join();
    r.worstAttackMs = a.worstAttackMs;
    r.note = a.note;
    return r;
}

bool prepare(EmulatorProcess &emulator, Context *c, int fileLimit = 0, bool shipped = false)
{
    emulator.setFileLimit(fileLimit);
    // Every signed-in account may read everything and write under VehicleInfo, as a customer
    // whose account is enabled reads the charges and writes its own vehicles: the attacker
    // below is such a customer, whose streams and bodies the emulator must take in. Or the
    // shipped rules, with the customer enabled.
    if ((!shipped && !emulator.useRules(EmulatorProcess::SignedInRules)) ||
        !emulator.start({QStringLiteral("--memory-budget"), QString::number(BudgetMB)}))
        return false;
    TestHttp http;
    // Only the address is kept. main() declares the emulator before the Context, so the emulator
    // is destroyed last.
    c->emulator = &emulator;
    c->adminToken =
        http.idToken(emulator.baseUrl(), emulator.apiKey(),
                     QLatin1String(EmulatorProcess::AdminEmail), emulator.adminPassword())
            .toLatin1();
    c->customerToken = emulator
                           .customerToken(QStringLiteral("customer@example.com"),
                                          QStringLiteral("customer-password"))
                           .toLatin1();
    c->selfMadeToken =
        http.signUp(emulator.baseUrl(), emulator.apiKey(), QStringLiteral("walk-in@example.com"),
                    QStringLiteral("walk-in-password"))
            .json()[QStringLiteral("idToken")]
            .toString()
            .toLatin1();
    // The write puts in place the value that probe() reads all through the run. When a token is
    // missing or the write fails, the caller skips the measurement instead of printing figures for
    // a setup that does not hold.
    return !c->adminToken.isEmpty() && !c->customerToken.isEmpty() &&
           http.request("PUT",
                        emulator.baseUrl() +
                            "/fixture.json?auth=" + QString::fromLatin1(c->adminToken),
                        R"({"gate":{"name":"North","price":5}})")
                   .status == 200;
}

// The time to an answer for the largest writes that are taken, and the smallest refused one.
void largestWrites(const Context &c)
{
    QByteArray object = "{";
    QByteArray patch = "{";
    for (int i = 0; i < 16000; ++i)
        object += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
    // The 4,000 paths spread over 100 children with 40 values each: i = 250 gives "p50/k250":1.
    for (int i = 0; i < 4000; ++i)
        patch += "\"p" + QByteArray::number(i % 100) + "/k" + QByteArray::number(i) + "\":1,";
    object.back() = '}';
    patch.back() = '}';
    // The order matters, as all of them go to /largest: the second PUT replaces the values of the
    // first, and the PATCH then adds to a location that is already full. Dropping the last brace
    // of object and adding "z" makes 16,001 values, one more than the PUT that opens the list.
    const struct {
        const char *name;
        QByteArray method;
        QByteArray body;
    } writes[] = {
        {"PUT of 16,000 values", "PUT", object},
        {"the same again, replacing them", "PUT", object},
        {"PATCH of 4,000 paths", "PATCH", patch},
        {"PUT of a 9 MB string", "PUT", '"' + QByteArray(9 * 1024 * 1024, 's') + '"'},
        {"PUT of 16,001 values", "PUT", object.chopped(1) + ",\"z\":1}"},
        {"PUT of a 16 MB [0,0,...]", "PUT", zeros(16 * 1024 * 1024 - 16)},
    };
    for (const auto &w : writes) {
        // A new connection for each write, made before the timer starts, so an early refusal or a
        // broken connection does not touch the next one.
        const int fd = connectTo(c.emulator->port());
        QElapsedTimer timer;
        timer.start();
        sendAll(fd, request(w.method, "/largest.json?auth=" + c.adminToken, w.body));
        const int status = readReply(fd, 60000);
        std::printf("%-34s %4d in %6.1f ms\n", w.name, status, timer.nsecsElapsed() / 1e6);
        ::close(fd);
    }
}

// Accounts user0@example.com, ... that the sign-in timing tries once each.
constexpr int GuessedAccounts = 30;

void guessing(const Context &c)
{
    // Wrong passwords for one account as fast as they are answered, then the right one.
    TestHttp http;
    const QString email = QStringLiteral("customer@example.com");
    int wrong = 0;
    int throttled = 0;
    // One at a time: the next guess goes out when the last is answered, so a delay in the answers
    // slows the guessing too.
    for (int i = 0; i < 200; ++i) {
        const auto reply = http.signIn(c.emulator->baseUrl(), c.emulator->apiKey(), email,
                                       QStringLiteral("wrong-%1").arg(i));
        const QString message =
            reply.json()[QStringLiteral("error")][QStringLiteral("message")].toString();
        // The throttle's message is matched by its start, since text may follow the code. Answers
        // that are neither are left out, so the two counts can add up to less than 200.
        if (message == QLatin1String("INVALID_PASSWORD"))
            ++wrong;
        else if (message.startsWith(QLatin1String("TOO_MANY_ATTEMPTS_TRY_LATER")))
            ++throttled;
    }
    std::printf("200 password guesses at one account: %d judged, %d refused with "
                "TOO_MANY_ATTEMPTS_TRY_LATER\n",
                wrong, throttled);

    // The time to an answer for an address without an account and for a wrong password: one
    // try per address, well below the throttle's free failures, and only the answers that are
    // the password check's own are timed.
    std::vector<double> unknown;
    std::vector<double> wrongPassword;
    int other = 0;
    const auto timeSignIn = [&](const QString &address, const char *expected,
                                std::vector<double> &times) {
        QElapsedTimer timer;
        timer.start();
        const auto reply = http.signIn(c.emulator->baseUrl(), c.emulator->apiKey(), address,
                                       QStringLiteral("whatever"));
        const double ms = timer.nsecsElapsed() / 1e6;
        // The message decides whether a time is kept. A throttled answer or another error would
        // come from a different path and distort the comparison, so it is only counted.
        if (reply.json()[QStringLiteral("error")][QStringLiteral("message")].toString() ==
            QLatin1String(expected))
            times.push_back(ms);
        else
            ++other;
    };
    // The two kinds take turns, so a change in the machine's load during the loop falls on both
    // alike. The user accounts must already exist with a password other than "whatever"; main()
    // signs them up first.
    for (int i = 0; i < GuessedAccounts; ++i) {
        timeSignIn(QStringLiteral("nobody%1@example.com").arg(i), "EMAIL_NOT_FOUND", unknown);
        timeSignIn(QStringLiteral("user%1@example.com").arg(i), "INVALID_PASSWORD", wrongPassword);
    }
    std::sort(unknown.begin(), unknown.end());
    std::sort(wrongPassword.begin(), wrongPassword.end());
    const auto median = [](const std::vector<double> &times) {
        return times.empty() ? 0.0 : times[times.size() / 2];
    };
    std::printf("Median answer: EMAIL_NOT_FOUND %.1f ms (%zu), INVALID_PASSWORD %.1f ms (%zu)",
                median(unknown), unknown.size(), median(wrongPassword), wrongPassword.size());
    if (other)
        std::printf("; %d other answers left out", other);
    std::printf("\n");
}

} // namespace

int main(int argc, char *argv[])
{
    // Must exist before applicationDirPath() is asked for. A TOLLGATE_BIN_DIR set by the caller is
    // kept; only an empty or missing one is filled in.
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsEmpty("TOLLGATE_BIN_DIR"))
        qputenv("TOLLGATE_BIN_DIR", QCoreApplication::applicationDirPath().toUtf8());
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    // A process may raise its soft limit up to the hard one without privileges. The case with
    // 4,000 streams needs that many descriptors in this process alone, more than a common soft
    // limit allows.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // "--largest" times only the largest writes, a few rounds over, against one emulator; any
    // other word runs only the attacks whose names hold it.
    const bool largestOnly = app.arguments().contains(QStringLiteral("--largest"));
    QStringList only = app.arguments().mid(1);
    // Taken out so that it is not used as a search word for the names below.
    only.removeAll(QStringLiteral("--largest"));

    struct Case {
        const char *name;
        Attack attack;
        int fileLimit;
        bool shipped = false; // under the shipped rules, not the signed-in ones
    };
    const std::vector<Case> cases{
        {"PATCH of 40,000 paths (1.2 MB), admin", attackPatch, 0},
        {"PUT of a 16 MB [0,0,...], admin", attackArray, 0},
        {"PUT of a 16 MB [0,0,...], no token", attackArrayNoToken, 0},
        {"40 connections trickling 15 of 16 MB", attackTrickle, 0},
        {"sign-in, then bytes without end", attackPipelined, 0},
        {"1,000 unread streams, 1 KB writes", attackStreamsSmallWrites, 0},
        {"150 unread streams of a 10 MB value", attackStreamsLargeValue, 0},
        {"1,070 idle connections, 1,024 files", attackIdleConnections, 1024},
        {"150 looping sign-ins, admin signs in", attackSignIns, 0},
        {"34 heads of 16 MB every 2 s, self-made account", attackSelfMadeHeads, 0, true},
        {"150 looping sign-ins at 127.0.0.2, customer at .3", attackSignInsElsewhere, 0},
        {"4,000 streams on empty paths, largest PATCH looped", attackStreamsLargestPatch, 0},
        {"1,000 heads a byte a second, 1,024 files", attackSlowHeads, 1024},
        {"51 looped 10 MB writes refused after parsing", attackParsedWrites, 0, true},
    };
    std::printf("Each attack runs %d s against a fresh emulator (memory budget %d MB); an honest "
                "client reads a small value on a new connection every 50 ms meanwhile.\n\n",
                AttackSeconds, BudgetMB);
    std::printf("| Attack | Honest read, median / worst | Honest reads failed | Attacker's slowest "
                "answer | Peak resident | Notes |\n|---|---|---|---|---|---|\n");
    for (const Case &c : largestOnly ? std::vector<Case>() : cases) {
        // The words are compared with upper and lower case apart, and one match is enough:
        // "streams" picks three of the cases. With --largest the list is empty and no case runs.
        if (!only.isEmpty() && std::none_of(only.cbegin(), only.cend(), [&c](const QString &w) {
                return QString::fromUtf8(c.name).contains(w);
            }))
            continue;
        // A new process for each case, gone at the end of the pass, so the data, memory and
        // throttling left by one load do not weigh on the next.
        EmulatorProcess emulator;
        Context context;
        if (!prepare(emulator, &context, c.fileLimit, c.shipped)) {
            std::printf("| %s | the emulator did not start |\n", c.name);
            continue;
        }
        const Result r = run(context, c.attack);
        // Read while the emulator is still running, since its /proc entry goes with it.
        const long peak = statusKiB(emulator.processId(), "VmHWM:");
        std::vector<double> times = r.honestMs;
        std::sort(times.begin(), times.end());
        const double median = times.empty() ? 0 : times[times.size() / 2];
        std::printf("| %s | %.0f / %.0f ms | %d of %d | %.0f ms | %.0f MB of %d | %s |\n", c.name,
                    median, r.worstHonestMs, r.honestFailures, r.honestProbes, r.worstAttackMs,
                    peak / 1024.0, BudgetMB, r.note.constData());
        // Shows each row as soon as it is measured, also when the output goes to a pipe or a file,
        // where it would be held back.
        std::fflush(stdout);
    }

    EmulatorProcess emulator;
    Context context;
    // Runs after the full table or with --largest. Search words alone leave it out.
    if ((largestOnly || only.isEmpty()) && prepare(emulator, &context)) {
        TestHttp http;
        // Makes the accounts for which guessing() expects INVALID_PASSWORD. One that could not be
        // made would turn up among its other answers.
        for (int i = 0; i < GuessedAccounts; ++i)
            http.signUp(emulator.baseUrl(), emulator.apiKey(),
                        QStringLiteral("user%1@example.com").arg(i), QStringLiteral("password"));
        std::printf("\nThe largest writes (time from the first byte sent to the whole answer):\n");
        // Five rounds with --largest show how the times vary. From the second round on, the first
        // PUT replaces what the round before left behind.
        for (int round = largestOnly ? 5 : 1; round > 0; --round)
            largestWrites(context);
        if (!largestOnly) {
            std::printf("\n");
            guessing(context);
        }
    }
    return 0;
}
