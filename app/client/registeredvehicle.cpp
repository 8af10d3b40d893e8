#include "registeredvehicle.h"

#include "databaseclient.h"

registeredvehicle::registeredvehicle(QWidget *parent)
    : registeredvehicle(DatabaseClient::instance(), parent)
{
}

registeredvehicle::registeredvehicle(DatabaseClient *database, QWidget *parent)
    : RecordListScreen(RecordListMembers::forRegisteredVehicle(), database, parent)
{
}
