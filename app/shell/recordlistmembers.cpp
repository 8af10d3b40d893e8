#include "recordlistmembers.h"

#include "tollgatecharge.h"
#include "vehicleregistration.h"

#include <QCoreApplication>

namespace {

QString field(const ChildSnapshot &record, const char *name)
{
    return record.child(QLatin1String(name)).text();
}

} // namespace

RecordListMembers RecordListMembers::forDeleteToolGate()
{
    RecordListMembers members;
    members.title = QStringLiteral("View Toll Gate Details Page");
    members.path = QString::fromLatin1(TollGateCharge::Path);
    members.fieldsRead = {QStringLiteral("city"), QStringLiteral("location"), QStringLiteral("id"),
                          QStringLiteral("price"), QStringLiteral("vehicle")};
    members.filterField = QStringLiteral("city");
    members.emptySearch = RecordFilter::EmptySearch::ShowAll;
    members.card = CardLayout{
        [](const ChildSnapshot &record) { return field(record, "price"); },
        [](const ChildSnapshot &record) { return field(record, "location"); },
        [](const ChildSnapshot &record) {
            return field(record, "location") + QStringLiteral(": ") + field(record, "vehicle");
        },
    };
    members.hasActions = true;
    return members;
}

RecordListMembers RecordListMembers::forViewCharges()
{
    // The same charges as the administrator's list, read-only and blank until a search.
    RecordListMembers members = forDeleteToolGate();
    members.title = QStringLiteral("VIew charges Page");
    members.fieldsRead.removeOne(QStringLiteral("id"));
    members.emptySearch = RecordFilter::EmptySearch::ShowNone;
    members.searchHint = QCoreApplication::translate(
        "RecordListMembers", "Type a part of a city to see its toll-gate charges.");
    members.hasActions = false;
    return members;
}

RecordListMembers RecordListMembers::forRegisteredVehicle()
{
    RecordListMembers members;
    members.title = QStringLiteral("Registered Vehicle Page");
    members.path = QString::fromLatin1(VehicleRegistration::Path);
    members.fieldsRead = {QStringLiteral("company"), QStringLiteral("model"),
                          QStringLiteral("noplate")};
    members.filterField = QStringLiteral("noplate");
    members.emptySearch = RecordFilter::EmptySearch::ShowNone;
    members.searchHint = QCoreApplication::translate(
        "RecordListMembers", "Type a part of a number plate to see the registered vehicles.");
    members.card = CardLayout{
        [](const ChildSnapshot &record) { return field(record, "noplate"); },
        [](const ChildSnapshot &record) { return field(record, "model"); },
        [](const ChildSnapshot &record) {
            return field(record, "company") + QLatin1Char(' ') + field(record, "model");
        },
    };
    members.hasActions = false;
    return members;
}
