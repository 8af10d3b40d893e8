// Times the three readers of JSON text over one generated location of 100,000 records (or as
// many as given), each the best of five runs:
// - the strict syntax check of the whole text, as the client does for every stream event;
// - the client's scan: the members of the location, one field and the key of each record;
// - the emulator's body parser, on the same records sent as writes small enough to be taken.
//
//   bench_json [RECORDS]      (100,000 when not given)
#include "bodyparser.h"
#include "jsonscan.h"
#include "jsonsyntax.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonValue>
#include <QList>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

constexpr int Runs = 5;
// Records per write: five values each keeps a write under the body parser's limit.
constexpr int RecordsPerWrite = 2000;

// One record; every seventh holds escapes and text beyond ASCII.
QByteArray record(int i)
{
    QByteArray json = "{\"amount\":" + QByteArray::number(12.5 + i % 1000 / 8.0) +
                      ",\"paid\":" + (i % 2 ? "true" : "false") + ",\"plate\":\"AB-" +
                      QByteArray::number(i) + "\",\"vehicle\":\"car\",\"owner\":";
    if (i % 7 == 0)
        json += "\"J\\u00f6rg M\xc3\xbcller \\\"senior\\\"\\n\xf0\x9f\x9a\x97\"";
    else
        json += "\"Joan Miller of Stillwater Lane " + QByteArray::number(i % 97) + "\"";
    return json + '}';
}

QByteArray location(int first, int count)
{
    QByteArray json = "{";
    for (int i = first; i < first + count; ++i) {
        if (i > first)
            json += ',';
        json += "\"-Nk" + QByteArray::number(1000000 + i) + "\":" + record(i);
    }
    return json + '}';
}

// The best of Runs, in milliseconds; work returns false when it went wrong.
double best(const char *what, const std::function<bool()> &work)
{
    double fastest = 0;
    for (int run = 0; run < Runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        if (!work()) {
            std::fprintf(stderr, "%s failed\n", what);
            std::exit(1);
        }
        const double ms = timer.nsecsElapsed() / 1e6;
        fastest = run == 0 ? ms : std::min(fastest, ms);
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    const int records = argc > 1 ? std::atoi(argv[1]) : 100000;
    const QByteArray whole = location(0, records);
    QList<QByteArray> writes;
    for (int first = 0; first < records; first += RecordsPerWrite)
        writes.append(location(first, std::min(RecordsPerWrite, records - first)));
    std::printf("%d records, %.1f MB\n", records, whole.size() / 1e6);

    const double syntax = best("syntax check", [&] { return JsonSyntax::check(whole).isEmpty(); });
    std::printf("syntax check:   %8.1f ms\n", syntax);

    const double scan = best("scan", [&] {
        qsizetype found = 0;
        const bool isObject =
            JsonScan::forEachMember(whole, [&](QByteArrayView name, QByteArrayView value) {
                found += JsonScan::stringText(name).size() > 0 &&
                         !JsonScan::stringText(JsonScan::member(value, u"owner")).isEmpty();
                return true;
            });
        return isObject && found == records;
    });
    std::printf("scan:           %8.1f ms\n", scan);

    const QStringList base{QStringLiteral("TollGatePrice")};
    const double parse = best("body parser", [&] {
        for (const QByteArray &body : std::as_const(writes)) {
            BodyParser parser;
            QJsonValue value;
            if (!parser.parseValue(body, base, &value) || !value.isObject())
                return false;
        }
        return true;
    });
    std::printf("body parser:    %8.1f ms\n", parse);
    return 0;
}
