#include "tollgateedit.h"

#include "busybutton.h"
#include "databaseclient.h"
#include "navigationstack.h"
#include "textfield.h"
#include "titlebar.h"
#include "tollchargeform.h"
#include "tollgatecharge.h"
#include "uilog.h"
#include "uitrace.h"

TollEdit::TollEdit(const QString &key, const QString &city, const QString &location,
                   const QString &id, const QString &price, const QString &vehicle, QWidget *parent)
    : Screen(parent)
    , m_form(new TollChargeForm)
    , m_key(key)
    , m_originalId(id)
    , m_database(DatabaseClient::instance(&m_databaseProblem))
{
    auto *bar = new TitleBar(QStringLiteral("Edit Toll Gate Details"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_form->cityField()->setText(city);
    m_form->locationField()->setText(location);
    m_form->priceField()->setText(price);
    m_form->setVehicle(vehicle);
    connect(m_form, &TollChargeForm::submitClicked, this, [this] {
        if (m_form->formKey().validate())
            submit();
    });
    m_form->fillScreen(this, bar);
}

void TollEdit::submit()
{
    BusyButton *button = m_form->submitButton();
    if (button->isBusy())
        return;
    if (!m_database) {
        qCWarning(lcUi, "toll-gate entry not updated: %s", qPrintable(m_databaseProblem));
        showNotice(m_databaseProblem);
        return;
    }
    TollGateCharge charge;
    charge.id = m_key;
    charge.city = m_form->cityField()->text();
    charge.location = m_form->locationField()->text();
    charge.vehicle = m_form->vehicle();
    charge.price = m_form->priceField()->text();

    button->setBusy(true);
    const DatabaseRef entry = m_database->ref(QLatin1String(TollGateCharge::Path)).child(m_key);
    qCDebug(lcTrace, "write update %s", qPrintable(entry.pathText()));
    entry.update(charge.toJson(), this, [this](const DatabaseResult &result) {
        m_form->submitButton()->setBusy(false);
        // Left by its back control meanwhile: the entry is written, nothing else happens.
        if (!isOnStack())
            return;
        if (!result.ok()) {
            qCWarning(lcUi, "toll-gate entry not updated: %s", qPrintable(result.message));
            showNotice(result.message);
            return;
        }
        if (m_nextScreen)
            navigation()->replace(m_nextScreen());
        else
            navigation()->pop();
        showNotice(QStringLiteral("Detail updated Successfully"));
    });
}
