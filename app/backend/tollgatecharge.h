#pragma once

#include <QJsonObject>
#include <QString>

class ChildSnapshot;

// A toll-gate charge entry, stored at TollGatePrice/<id> as an object of five texts. Texts are
// kept exactly as typed.
//
// Thread: any; it is a value.
class TollGateCharge final {
public:
    static constexpr const char *Path = "TollGatePrice";

    QString id; // the wall-clock time the add form was opened, in microseconds
    QString city;
    QString location;
    QString vehicle; // "car", "truck", or empty when no type was chosen
    QString price;

    // A new entry's id: microseconds since 1970-01-01 00:00 UTC, as decimal digits.
    static QString newId();
    // Reads the five fields by their text form ("null" for a missing one).
    static TollGateCharge fromSnapshot(const ChildSnapshot &snapshot);
    QJsonObject toJson() const;
};
