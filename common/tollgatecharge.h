#pragma once

#include "recordpaths.h"

#include <QJsonObject>
#include <QString>

// A toll-gate charge entry, stored at TollGatePrice/<id> as an object of five texts. Texts are
// kept exactly as typed.
//
// Thread: any; it is a value.
class TollGateCharge final {
public:
    static constexpr const char *Path = RecordPaths::TollGateCharges;

    QString id; // the wall-clock time the add form was opened, in microseconds
    QString city;
    QString location;
    QString vehicle; // "car", "truck", or empty when no type was chosen
    QString price;

    // A new entry's id: microseconds since 1970-01-01 00:00 UTC, as decimal digits, by this
    // machine's clock, or by the time nowMicroseconds gives (the server's, for the app).
    static QString newId();
    static QString newId(qint64 nowMicroseconds);
    // Reads the five fields by their text form ("null" for a missing one) from a snapshot of
    // the database (ChildSnapshot).
    template <class Snapshot> static TollGateCharge fromSnapshot(const Snapshot &snapshot)
    {
        TollGateCharge charge;
        charge.id = snapshot.child(QStringLiteral("id")).text();
        charge.city = snapshot.child(QStringLiteral("city")).text();
        charge.location = snapshot.child(QStringLiteral("location")).text();
        charge.vehicle = snapshot.child(QStringLiteral("vehicle")).text();
        charge.price = snapshot.child(QStringLiteral("price")).text();
        return charge;
    }
    QJsonObject toJson() const;
};
