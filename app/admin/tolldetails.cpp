/*
 * Takes the texts of a new toll-gate charge and stores them under an id fixed at construction.
 * Submit runs through FormSubmit, which calls the lambda given here; that lambda finds the entry,
 * turns the form into JSON and writes it.
 */
#include "tolldetails.h"

#include "adminpage.h"
#include "databaseclient.h"
#include "formsubmit.h"
#include "navigationstack.h"
#include "serverclock.h"
#include "textfield.h"
#include "titlebar.h"
#include "tollchargeform.h"
#include "tollgatecharge.h"
#include "uitrace.h"

TollDetails::TollDetails(QWidget *parent)
    : Screen(parent)
    , m_entryId(TollGateCharge::newId(ServerClock::nowMicroseconds()))
{
    auto *bar = new TitleBar(tr("Add Toll Gate Details"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_form = new TollChargeForm;
    m_form->cityField()->setValidator(requiredValidator(tr("Please enter City")));
    m_form->locationField()->setValidator(requiredValidator(tr("Please enter Location")));
    m_form->priceField()->setValidator(requiredValidator(tr("Please enter Price")));
    m_submit = new FormSubmit(this, m_form->fields(), m_form->submitButton());
    m_submit->setCall<DatabaseClient>(
        "toll-gate entry not added", m_database,
        [this](DatabaseClient *database, const FormSubmit::Done &done) {
            // The same id serves as the key and as the id inside the entry. Pressing Submit again
            // after a failure therefore writes to the same place and cannot add a second entry.
            const DatabaseRef entry = TollChargeForm::entryRef(database, m_entryId);
            qCDebug(lcTrace, "write set %s", qPrintable(entry.pathText()));
            entry.set(m_form->charge(m_entryId).toJson(), done.context(), done);
        });
    // replace() takes the finished form off the stack, so going back does not lead to it.
    m_submit->setSuccess(tr("Detail Added Successfully"),
                         [this] { navigation()->replace(new AdminPage); });
    m_form->fillScreen(this, bar);
}

void TollDetails::tollcharges()
{
    m_submit->run();
}
