// Times the work that the tests hold to a count, at two sizes each, so that the counts can be
// read beside the time they stand for:
// - the rules' regex on a pattern that is exponential for a backtracking matcher;
// - changes to one child of a cache of 1,000 and of 100,000 children;
// - the emulator storing 15,000 values as an object and as an array;
// - the emulator replacing 10,000 small values, alone and beside 4 MB of large ones.
//
//   bench_scaling
#include "childcache.h"
#include "childeventgenerator.h"
#include "emulatorprocess.h"
#include "rulesregex.h"
#include "testhttp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QStringList>

#include <cstdio>

namespace {

void regex()
{
    QString error;
    qsizetype at = 0;
    const auto nested = RulesRegex::compile(QStringLiteral("^(a+)+$"), {}, &error, &at);
    for (const int length : {5000, 50000}) {
        const QString text = QString(length, QLatin1Char('a')) + QLatin1Char('!');
        qint64 steps = 0;
        QElapsedTimer timer;
        timer.start();
        const auto result = nested->search(text, RulesRegex::MaxSteps * 10, &steps);
        std::printf("regex ^(a+)+$ on %6d characters: %7.2f ms, %lld steps%s\n", length,
                    timer.nsecsElapsed() / 1e6, (long long)steps,
                    result == RulesRegex::Result::NoMatch ? "" : " (unexpected result)");
    }
}

void childCache()
{
    constexpr int Changes = 5000;
    for (const int children : {1000, 100000}) {
        QStringList keys;
        for (int i = 0; i < children; ++i)
            keys.append(QString::number(i * 2));
        keys.sort();
        QJsonObject records;
        for (const QString &key : keys)
            records.insert(key, QJsonObject{{"plate", key}});
        ChildCache cache;
        ChildEventGenerator::put(cache, {}, records, ChildEventGenerator::ValueData::Omit);
        const qint64 before = cache.childrenVisited();
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < Changes; ++i) {
            const QString key = QString::number((i * 7919) % (2 * children));
            ChildEventGenerator::patch(cache, {},
                                       QJsonObject{{key + "/plate", QStringLiteral("P%1").arg(i)}},
                                       ChildEventGenerator::ValueData::Omit);
        }
        std::printf("%d changes on %6d children: %7.1f ms, %lld children visited\n", Changes,
                    children, timer.nsecsElapsed() / 1e6,
                    (long long)(cache.childrenVisited() - before));
    }
}

// Milliseconds of one PUT, -1 when it is not answered with 200.
double put(TestHttp &http, const QString &url, const QByteArray &body)
{
    QElapsedTimer timer;
    timer.start();
    const int status = http.request("PUT", url, body, {}, 120000).status;
    return status == 200 ? timer.nsecsElapsed() / 1e6 : -1;
}

bool emulatorWrites()
{
    EmulatorProcess emulator;
    TestHttp http;
    if (!emulator.start()) {
        std::fprintf(stderr, "the emulator did not start\n");
        return false;
    }
    const QString url =
        emulator.baseUrl() + QStringLiteral("/%1.json?auth=") + emulator.adminToken();

    constexpr int Elements = 15000;
    QByteArray object = "{";
    for (int i = 0; i < Elements; ++i)
        object += "\"k" + QByteArray::number(i) + "\":1,";
    object.back() = '}';
    const QByteArray array = '[' + QByteArray("1,").repeated(Elements - 1) + "1]";
    std::printf("%d values stored as an object: %7.1f ms, as an array: %7.1f ms\n", Elements,
                put(http, url.arg(QStringLiteral("object")), object),
                put(http, url.arg(QStringLiteral("array")), array));

    QByteArray many = "{";
    for (int i = 0; i < 10000; ++i)
        many += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
    many.back() = '}';
    put(http, url.arg(QStringLiteral("many")), many);
    const double alone = put(http, url.arg(QStringLiteral("many")), many);
    const QByteArray large = '"' + QByteArray(1024 * 1024, 'v') + '"';
    for (int i = 0; i < 4; ++i)
        put(http, url.arg(QStringLiteral("nz/%1").arg(i)), large);
    const double beside = put(http, url.arg(QStringLiteral("many")), many);
    std::printf(
        "10000 small values replaced alone: %7.1f ms, beside 4 MB of large ones: %7.1f ms\n", alone,
        beside);
    return alone >= 0 && beside >= 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    regex();
    childCache();
    return emulatorWrites() ? 0 : 1;
}
