/*
 * Configures the shared record list for vehicle registrations. The first constructor delegates to
 * the second with the application's database, and both lists get their path, search field and card
 * layout from listMembers().
 */
#include "registeredvehicle.h"

#include "databaseclient.h"
#include "vehicleregistration.h"

registeredvehicle::registeredvehicle(QWidget *parent)
    : registeredvehicle(DatabaseClient::instance(), parent)
{
}

registeredvehicle::registeredvehicle(DatabaseClient *database, QWidget *parent)
    : RecordListScreen(listMembers(), database, parent)
{
}

// The search looks at noplate alone, although the card also shows the model and the company joined
// to the model by a space.
RecordListMembers registeredvehicle::listMembers()
{
    return {
        .title = tr("Registered Vehicle Page"),
        .path = QString::fromLatin1(VehicleRegistration::Path),
        .fieldsRead = {QStringLiteral("company"), QStringLiteral("model"),
                       QStringLiteral("noplate")},
        .filterField = QStringLiteral("noplate"),
        .emptySearch = RecordFilter::EmptySearch::ShowNone,
        .card = {RecordListMembers::field("noplate"), RecordListMembers::field("model"),
                 RecordListMembers::joined("company", QStringLiteral(" "), "model")},
        .searchHint = tr("Type a part of a number plate to see the registered vehicles."),
    };
}
