#include "viewcharges.h"

#include "databaseclient.h"
#include "deletetoolgate.h"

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
    members.searchHint = tr("Type a part of a city to see its toll-gate charges.");
    members.hasActions = false;
    return members;
}
