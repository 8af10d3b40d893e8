/*
 * Edits an existing charge in the form shared with adding, starting from texts its opener
 * supplies. The key stays fixed for the life of the screen and decides where the write goes,
 * whatever the fields hold. After a successful write the screen made by the opener's factory takes
 * over, or the one beneath returns.
 */
#include "tollgateedit.h"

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
    // Only a carrier for the four editable texts; its id stays unset because the form has no field
    // for it.
    TollGateCharge read;
    read.city = city;
    read.location = location;
    read.price = price;
    read.vehicle = vehicle;
    m_form->setCharge(read);
    m_submit = new FormSubmit(this, m_form->submitButton(), &m_form->formKey());
    m_submit->setCall(
        "toll-gate entry not updated", [this] { return m_database.problem(); },
        [this](const FormSubmit::Done &done) {
            const DatabaseRef entry =
                m_database->ref(QLatin1String(TollGateCharge::Path)).child(m_key);
            qCDebug(lcTrace, "write update %s", qPrintable(entry.pathText()));
            // update() writes the members given and leaves the record's others in place, where
            // set() would replace the whole record. The id written is m_key, not m_originalId.
            entry.update(m_form->charge(m_key).toJson(), this, done);
        });
    m_submit->setSuccess(tr("Detail updated Successfully"), [this] {
        // An empty std::function tests false, and calling it would throw, so the test has to come
        // first.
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
