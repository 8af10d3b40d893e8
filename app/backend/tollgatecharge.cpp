/*
 * Makes charge ids from the clock and carries a charge's text fields between database snapshots
 * and JSON. fromSnapshot() and toJson() must keep using the same keys, or a stored charge would
 * not read back whole.
 */
#include "tollgatecharge.h"

#include "childsnapshot.h"

#include <chrono>

QString TollGateCharge::newId()
{
    using namespace std::chrono;
    qint64 id = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    // Two forms opened within one tick of a coarse clock must still get different ids.
    static qint64 lastId = 0;
    // With lastId at 1000, a clock reading of 1000 or 990 gives 1001, so ids keep rising within a
    // run even when the clock is set back.
    if (id <= lastId)
        id = lastId + 1;
    lastId = id;
    return QString::number(id);
}

TollGateCharge TollGateCharge::fromSnapshot(const ChildSnapshot &snapshot)
{
    TollGateCharge charge;
    charge.id = snapshot.child(QStringLiteral("id")).text();
    charge.city = snapshot.child(QStringLiteral("city")).text();
    charge.location = snapshot.child(QStringLiteral("location")).text();
    charge.vehicle = snapshot.child(QStringLiteral("vehicle")).text();
    charge.price = snapshot.child(QStringLiteral("price")).text();
    return charge;
}

QJsonObject TollGateCharge::toJson() const
{
    return QJsonObject{{QStringLiteral("id"), id},
                       {QStringLiteral("city"), city},
                       {QStringLiteral("location"), location},
                       {QStringLiteral("vehicle"), vehicle},
                       {QStringLiteral("price"), price}};
}
