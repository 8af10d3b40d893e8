#include "serverclock.h"

#include "backendlog.h"

#include <QDateTime>
#include <QLocale>

#include <atomic>
#include <chrono>

namespace {

std::atomic<qint64> offset{0};

} // namespace

void ServerClock::noteDate(const QByteArray &httpDate, qint64 localMs)
{
    if (httpDate.isEmpty())
        return;
    // The form HTTP servers send ("Sun, 06 Nov 1994 08:49:37 GMT"), always in UTC.
    QString text = QString::fromLatin1(httpDate).trimmed();
    if (!text.endsWith(QLatin1String(" GMT")))
        return;
    text.chop(4);
    QDateTime date = QLocale::c().toDateTime(text, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss"));
    if (!date.isValid())
        return;
    date.setTimeSpec(Qt::UTC);
    // The header's second was under way when the reply was written: its middle is the best
    // guess.
    const qint64 estimate = date.toMSecsSinceEpoch() + 500 - localMs;
    const qint64 corrected = qAbs(estimate) <= MarginMs ? 0 : estimate;
    const qint64 before = offset.exchange(corrected);
    if (qAbs(before - corrected) > MarginMs)
        qCInfo(lcBackend, "the server's clock differs from this machine's by %lld s",
               qlonglong(corrected / 1000));
}

qint64 ServerClock::offsetMs()
{
    return offset.load();
}

qint64 ServerClock::nowMicroseconds()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() +
           offsetMs() * 1000;
}

void ServerClock::reset()
{
    offset.store(0);
}
