#include "tollgatecharge.h"

#include <chrono>

QString TollGateCharge::newId()
{
    using namespace std::chrono;
    return newId(duration_cast<microseconds>(system_clock::now().time_since_epoch()).count());
}

QString TollGateCharge::newId(qint64 nowMicroseconds)
{
    qint64 id = nowMicroseconds;
    // Two forms opened within one tick of a coarse clock must still get different ids. A clock
    // set back by more than that (the server's time learnt) is followed.
    static qint64 lastId = 0;
    if (id <= lastId && lastId - id < 1000000)
        id = lastId + 1;
    lastId = id;
    return QString::number(id);
}

QJsonObject TollGateCharge::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("city"), city},
                       {QStringLiteral("location"), location},
                       {QStringLiteral("vehicle"), vehicle},
                       {QStringLiteral("price"), price}};
}
