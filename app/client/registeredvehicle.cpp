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

RecordListMembers registeredvehicle::listMembers()
{
    RecordListMembers members;
    members.title = tr("Registered Vehicle Page");
    members.path = QString::fromLatin1(VehicleRegistration::Path);
    members.fieldsRead = {QStringLiteral("company"), QStringLiteral("model"),
                          QStringLiteral("noplate")};
    members.filterField = QStringLiteral("noplate");
    members.emptySearch = RecordFilter::EmptySearch::ShowNone;
    members.card = CardLayout{
        RecordListMembers::field("noplate"),
        RecordListMembers::field("model"),
        [company = RecordListMembers::field("company"),
         model = RecordListMembers::field("model")](const ChildSnapshot &record) {
            return company(record) + QLatin1Char(' ') + model(record);
        },
    };
    members.hasActions = false;
    return members;
}
