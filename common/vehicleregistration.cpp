/*
 * Checks a number plate and turns a registration into its stored object. plateError leaves the
 * verdict to KeyRules::keyError and only chooses the wording, so a plate is accepted exactly when
 * it is a valid key.
 */
#include "vehicleregistration.h"

#include "keyrules.h"

#include <QCoreApplication>

QString VehicleRegistration::plateError(const QString &plate)
{
    if (KeyRules::keyError(plate).isEmpty())
        return {};
    if (plate.isEmpty())
        return QCoreApplication::translate("VehicleRegistration",
                                           "Please enter your Vehicle Number Plate");
    for (QChar c : plate) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QCoreApplication::translate("VehicleRegistration",
                                               "A number plate cannot contain control characters");
    }
    if (plate.toUtf8().size() > KeyRules::MaxKeyPathBytes)
        return QCoreApplication::translate("VehicleRegistration", "This number plate is too long");
    // The one reason left once empty, control character and length are ruled out. A rule added to
    // keyError needs its own test above, or its failures would get this message.
    return QCoreApplication::translate("VehicleRegistration",
                                       "A number plate cannot contain / . # $ [ or ]");
}

QJsonObject VehicleRegistration::toJson() const
{
    return QJsonObject{{QStringLiteral("company"), company},
                       {QStringLiteral("model"), model},
                       {QStringLiteral("noplate"), noplate}};
}
