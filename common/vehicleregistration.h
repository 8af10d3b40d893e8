#pragma once

#include "recordpaths.h"

#include <QJsonObject>
#include <QString>

// A registered vehicle, stored at VehicleInfo/<noplate> as an object of three texts, its
// owner's uid at VehicleOwners/<noplate>. The plate
// is the record's key, so it must be a single database key; texts are kept exactly as typed.
//
// Thread: any; it is a value.
class VehicleRegistration final {
public:
    static constexpr const char *Path = RecordPaths::VehicleRegistrations;
    // Where the owner of the registration at Path/<noplate> is recorded, at OwnersPath/<noplate>.
    static constexpr const char *OwnersPath = RecordPaths::VehicleOwners;

    QString company;
    QString model;
    QString noplate;

    // Empty when plate can be a database key as typed; else a message for the person typing.
    static QString plateError(const QString &plate);
    // Reads the three fields by their text form from a snapshot of the database (ChildSnapshot).
    template <class Snapshot> static VehicleRegistration fromSnapshot(const Snapshot &snapshot)
    {
        VehicleRegistration vehicle;
        vehicle.company = snapshot.child(QStringLiteral("company")).text();
        vehicle.model = snapshot.child(QStringLiteral("model")).text();
        vehicle.noplate = snapshot.child(QStringLiteral("noplate")).text();
        return vehicle;
    }
    QJsonObject toJson() const;
};
