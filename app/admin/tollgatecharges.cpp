/*
 * Takes a new toll-gate charge and writes it, handling the wait and the answer itself. A press of
 * Submit validates the fields and then calls tollcharges(), which marks the button busy until the
 * database replies. The entry id is chosen once at construction, so another try after a failure
 * writes to the same entry.
 */
#include "tollgatecharges.h"

#include "admin.h"
#include "busybutton.h"
#include "databaseclient.h"
#include "navigationstack.h"
#include "textfield.h"
#include "titlebar.h"
#include "tollchargeform.h"
#include "tollgatecharge.h"
#include "uilog.h"
#include "uitrace.h"

// instance() is given the address of m_databaseProblem, so that member has to be declared before
// m_database to be constructed by then.
TollDetails::TollDetails(QWidget *parent)
    : Screen(parent)
    , m_form(new TollChargeForm)
    , m_entryId(TollGateCharge::newId())
    , m_database(DatabaseClient::instance(&m_databaseProblem))
{
    auto *bar = new TitleBar(QStringLiteral("Add Toll Gate Details"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_form->cityField()->setValidator(requiredValidator(QStringLiteral("Please enter City")));
    m_form->locationField()->setValidator(
        requiredValidator(QStringLiteral("Please enter Location")));
    m_form->priceField()->setValidator(requiredValidator(QStringLiteral("Please enter Price")));
    // The fields are validated here and not in tollcharges(), so a direct call to that method
    // writes them unchecked.
    connect(m_form, &TollChargeForm::submitClicked, this, [this] {
        if (m_form->formKey().validate())
            tollcharges();
    });
    m_form->fillScreen(this, bar);
}

void TollDetails::tollcharges()
{
    BusyButton *submit = m_form->submitButton();
    // Keeps a second call from starting another write while the first awaits its reply.
    if (submit->isBusy())
        return;
    // Tested at Submit, so the form still opens without a database and the reason appears when it
    // matters.
    if (!m_database) {
        qCWarning(lcUi, "toll-gate entry not added: %s", qPrintable(m_databaseProblem));
        showNotice(m_databaseProblem);
        return;
    }
    TollGateCharge charge;
    charge.id = m_entryId;
    charge.city = m_form->cityField()->text();
    charge.location = m_form->locationField()->text();
    charge.vehicle = m_form->vehicle();
    charge.price = m_form->priceField()->text();

    // Set before the write starts, because the reply clears it.
    submit->setBusy(true);
    const DatabaseRef entry = m_database->ref(QLatin1String(TollGateCharge::Path)).child(m_entryId);
    qCDebug(lcTrace, "write set %s", qPrintable(entry.pathText()));
    entry.set(charge.toJson(), this, [this](const DatabaseResult &result) {
        // Comes before the returns below so that success, failure and a form already left all free
        // the button.
        m_form->submitButton()->setBusy(false);
        // Left by its back control meanwhile: the entry exists, nothing else happens.
        if (!isOnStack())
            return;
        if (!result.ok()) {
            qCWarning(lcUi, "toll-gate entry not added: %s", qPrintable(result.message));
            showNotice(result.message);
            return;
        }
        navigation()->replace(new AdminPage);
        showNotice(QStringLiteral("Detail Added Successfully"));
    });
}
