#include "viewtcharges.h"

#include "databaseclient.h"

viewcharges::viewcharges(QWidget *parent)
    : viewcharges(DatabaseClient::instance(), parent)
{
}

viewcharges::viewcharges(DatabaseClient *database, QWidget *parent)
    : RecordListScreen(RecordListMembers::forViewCharges(), database, parent)
{
}
