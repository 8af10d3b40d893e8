#include "viewtcharges.h"

#include "databaseclient.h"
#include "deletetollgate.h"

viewcharges::viewcharges(QWidget *parent)
    : viewcharges(DatabaseClient::instance(), parent)
{
}

viewcharges::viewcharges(DatabaseClient *database, QWidget *parent)
    : RecordListScreen(listMembers(), database, parent)
{
}

RecordListMembers viewcharges::listMembers()
{
    // The same charges and cards as the administrator's list, read-only and blank until a search.
    RecordListMembers members = DeleteToolGate::listMembers();
    members.title = tr("VIew charges Page");
    members.fieldsRead.removeOne(QStringLiteral("id"));
    members.emptySearch = RecordFilter::EmptySearch::ShowNone;
    members.hasActions = false;
    return members;
}
