/*
 * Checks a plate against the database's key rules and converts a registration to and from its
 * stored object. Reading and writing use the same three field names, so the two conversions must
 * change together.
 */
#include "vehicleregistration.h"

#include "childsnapshot.h"
#include "keyrules.h"

QString VehicleRegistration::plateError(const QString &plate)
{
    // KeyRules alone decides; the checks below only choose the wording of a refusal.
    if (KeyRules::keyError(plate).isEmpty())
        return {};
    if (plate.isEmpty())
        return QStringLiteral("Please enter your Vehicle Number Plate");
    for (QChar c : plate) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("A number plate cannot contain control characters");
    }
    if (plate.toUtf8().size() > KeyRules::MaxKeyPathBytes)
        return QStringLiteral("This number plate is too long");
    // Reached by elimination: the plate is not empty, too long or holding control characters.
    return QStringLiteral("A number plate cannot contain / . # $ [ or ]");
}

VehicleRegistration VehicleRegistration::fromSnapshot(const ChildSnapshot &snapshot)
{
    VehicleRegistration vehicle;
    vehicle.company = snapshot.child(QStringLiteral("company")).text();
    vehicle.model = snapshot.child(QStringLiteral("model")).text();
    vehicle.noplate = snapshot.child(QStringLiteral("noplate")).text();
    return vehicle;
}

QJsonObject VehicleRegistration::toJson() const
{
    return QJsonObject{{QStringLiteral("company"), company},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("noplate"), noplate}};
}
