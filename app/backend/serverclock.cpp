#include "serverclock.h"

#include "backendlog.h"

#include <QDateTime>

#include <atomic>
#include <chrono>

namespace {

std::atomic<qint64> offset{0};

} // namespace

void ServerClock::noteDate(const QByteArray &httpDate, qint64 localMs)
{
    if (httpDate.isEmpty())
        return;
    const QDateTime date = QDateTime::fromString(QString::fromLatin1(httpDate), Qt::RFC2822Date);
    if (!date.isValid())
        return;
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
