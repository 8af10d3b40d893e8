#pragma once

#include <QJsonObject>
#include <QString>

class ChildSnapshot;

// A registered vehicle, stored at VehicleInfo/<noplate> as an object of three texts. The plate
// is the record's key, so it must be a single database key; texts are kept exactly as typed.
//
// Thread: any; it is a value.
class VehicleRegistration final {
public:
    static constexpr const char *Path = "VehicleInfo";

    QString company;
    QString model;
    QString noplate;

    // Empty when plate can be a database key as typed; else a message for the person typing.
    static QString plateError(const QString &plate);
    static VehicleRegistration fromSnapshot(const ChildSnapshot &snapshot);
    QJsonObject toJson() const;
};
