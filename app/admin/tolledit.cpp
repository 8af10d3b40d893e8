/*
 * Lets an existing charge be changed and writes it back under the key it was opened with. The
 * texts come from the caller and are not read again from the database, so the form shows the entry
 * as it was when the caller read it.
 */
#include "tolledit.h"

#include "databaseclient.h"
#include "formsubmit.h"
#include "navigationstack.h"
#include "titlebar.h"
#include "tollchargeform.h"
#include "tollgatecharge.h"
#include "uitrace.h"

TollEdit::TollEdit(const QString &key, const QString &city, const QString &location,
                   const QString &id, const QString &price, const QString &vehicle, QWidget *parent)
    : Screen(parent)
    , m_key(key)
    , m_originalId(id)
{
    auto *bar = new TitleBar(tr("Edit Toll Gate Details"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_form = new TollChargeForm;
    // The id is left unset because setCharge() ignores it and the write below uses m_key.
    TollGateCharge read;
    read.city = city;
    read.location = location;
    read.price = price;
    read.vehicle = vehicle;
    m_form->setCharge(read);
    // Fields of the record beyond the five stay, so an edit is an update.
    m_submit = new FormSubmit(this, m_form->fields(), m_form->submitButton());
    m_submit->setCall<DatabaseClient>(
        "toll-gate entry not updated", m_database,
        [this](DatabaseClient *database, const FormSubmit::Done &done) {
            const DatabaseRef entry = TollChargeForm::entryRef(database, m_key);
            qCDebug(lcTrace, "write update %s", qPrintable(entry.pathText()));
            // With key "a1" and an original id of "b2", the entry at "a1" is written with id "a1".
            entry.update(m_form->charge(m_key).toJson(), done.context(), done);
        });
    m_submit->setSuccess(tr("Detail updated Successfully"), [this] {
        // Tested only when the write has succeeded, so the factory can be set after construction.
        if (m_nextScreen)
            navigation()->replace(m_nextScreen());
        else
            navigation()->pop();
    });
    m_form->fillScreen(this, bar);
}

void TollEdit::submit()
{
    m_submit->run();
}
