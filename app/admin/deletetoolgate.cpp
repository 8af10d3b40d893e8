/*
 * Shows the toll-gate charges as a searchable list of cards and carries out the two actions on
 * them. listMembers() describes the list to the base class, and the list's signals bring back the
 * key of the chosen entry. Deleting writes to the database and does not touch the list itself,
 * while editing hands the screen's place to a form that is told how to make the next list.
 */
#include "deletetoolgate.h"

#include "childsnapshot.h"
#include "databaseclient.h"
#include "livelist.h"
#include "navigationstack.h"
#include "searchablerecordlist.h"
#include "tollchargeform.h"
#include "tolledit.h"
#include "tollgatecharge.h"
#include "uilog.h"
#include "uitrace.h"

DeleteToolGate::DeleteToolGate(QWidget *parent)
    : DeleteToolGate(DatabaseClient::instance(), parent)
{
}

// listMembers() is static, so it can supply the base class before this object is built.
DeleteToolGate::DeleteToolGate(DatabaseClient *database, QWidget *parent)
    : RecordListScreen(listMembers(), database, parent)
{
    // Without a database the reference stays as default-made, which deleteEntry() detects with
    // isValid().
    if (database)
        m_entriesRef = database->ref(QLatin1String(TollGateCharge::Path));
    connect(recordList(), &SearchableRecordList::deleteRequested, this,
            &DeleteToolGate::deleteEntry);
    connect(recordList(), &SearchableRecordList::editRequested, this, &DeleteToolGate::editEntry);
}

RecordListMembers DeleteToolGate::listMembers()
{
    return {
        .title = tr("View Toll Gate Details Page"),
        .path = QString::fromLatin1(TollGateCharge::Path),
        .fieldsRead = {QStringLiteral("city"), QStringLiteral("location"), QStringLiteral("id"),
                       QStringLiteral("price"), QStringLiteral("vehicle")},
        .filterField = QStringLiteral("city"),
        .emptySearch = RecordFilter::EmptySearch::ShowAll,
        .card = {RecordListMembers::field("price"), RecordListMembers::field("location"),
                 [](const ChildSnapshot &record) {
                     // For location "North" and vehicle "car" this gives "North: " and the
                     // translated word for car. The vehicle goes through vehicleName() because the
                     // record holds the stored word, not the one for display.
                     return record.child(QStringLiteral("location")).text() + QStringLiteral(": ") +
                            TollChargeForm::vehicleName(
                                record.child(QStringLiteral("vehicle")).text());
                 }},
        .hasActions = true,
        .searchHint = {}, // shows every charge before a search
    };
}

void DeleteToolGate::deleteEntry(const QString &key)
{
    if (!m_entriesRef.isValid()) {
        qCWarning(lcUi, "toll-gate entry not deleted: %s", qPrintable(databaseProblem()));
        showNotice(databaseProblem());
        return;
    }
    const DatabaseRef entry = m_entriesRef.child(key);
    qCDebug(lcTrace, "write remove %s", qPrintable(entry.pathText()));
    entry.remove(this, [this](const DatabaseResult &result) {
        if (result.ok())
            return; // the card leaves once the database reports the removal
        qCWarning(lcUi, "toll-gate entry %s not deleted: %s", qPrintable(result.path),
                  qPrintable(result.message));
        // The reply may come after this screen has left the stack; the failure is then logged but
        // not shown.
        if (isOnStack())
            showNotice(result.message);
    });
}

void DeleteToolGate::editEntry(const QString &key, const ChildSnapshot &record)
{
    const auto text = [&record](const char *name) {
        return record.child(QLatin1String(name)).text();
    };
    auto *form = new TollEdit(key, text("city"), text("location"), text("id"), text("price"),
                              text("vehicle"));
    // The factory runs after this screen has been replaced, so it captures the database and not
    // this. The QPointer becomes null if the client is destroyed first, and the new list is then
    // made without a database.
    form->setNextScreen([database = QPointer<DatabaseClient>(database())] {
        return new DeleteToolGate(database.data());
    });
    navigation()->replace(form);
}
