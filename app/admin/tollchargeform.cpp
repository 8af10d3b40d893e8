/*
 * Builds the fields shared by adding and editing a charge and converts between them and a
 * TollGateCharge. setCharge() fills the form and charge() reads it back. The vehicle type is held
 * in m_vehicle, and the two type buttons only mirror it, so changes to the type go through
 * setVehicle().
 */
#include "tollchargeform.h"

#include "busybutton.h"
#include "databaseclient.h"
#include "formsubmit.h"
#include "recordlimits.h"
#include "returnpress.h"
#include "screen.h"
#include "textfield.h"
#include "theme.h"
#include "titlebar.h"
#include "tollgatecharge.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// These are the stored words, kept apart from the translated button labels so that the user's
// language never changes the data. They are compared exactly: "Car" would not match.
const QString Car = QStringLiteral("car");
const QString Truck = QStringLiteral("truck");

} // namespace

TollChargeForm::TollChargeForm(QWidget *parent)
    : QWidget(parent)
    , m_city(new TextField(QStringLiteral("cityField")))
    , m_location(new TextField(QStringLiteral("locationField")))
    , m_price(new TextField(QStringLiteral("priceField")))
    , m_submit(FormSubmit::makeButton())
{
    m_city->setLabel(tr("city"));
    m_location->setLabel(tr("location"));
    m_price->setLabel(tr("price"));
    m_city->setMaxLength(RecordLimits::ChargeCity);
    m_location->setMaxLength(RecordLimits::ChargeLocation);
    m_price->setMaxLength(RecordLimits::ChargePrice);

    // The label and the stored value are separate arguments: this button reads "Car" but stores
    // "car".
    m_car = makeTypeButton(tr("Car"), QStringLiteral("carButton"), Car);
    m_truck = makeTypeButton(tr("truck"), QStringLiteral("truckButton"), Truck);
    auto *types = new QHBoxLayout;
    types->setContentsMargins(0, 0, 0, 0);
    types->setSpacing(10);
    // Equal stretch factors give both buttons the same claim on the row's width.
    types->addWidget(m_car, 1);
    types->addWidget(m_truck, 1);

    setMaximumWidth(Theme::FormWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::FormSpacing);
    layout->addWidget(m_city);
    layout->addWidget(m_location);
    layout->addWidget(m_price);
    layout->addLayout(types);
    layout->addWidget(m_submit, 0, Qt::AlignHCenter);
    // Focus given to the form as a whole lands in the first field.
    setFocusProxy(m_city);
}

// The button is made without a parent and gets one when its row joins the form's layout.
QPushButton *TollChargeForm::makeTypeButton(const QString &label, const QString &name,
                                            const QString &value)
{
    auto *button = new QPushButton(label);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setFixedHeight(Theme::TypeButtonHeight);
    button->setCursor(Qt::PointingHandCursor);
    ReturnPress::install(button);
    // A raised look while open to choice; filled blue with white text once chosen.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: %3; color: %1; border: 1px solid %4;"
                       " border-bottom: 2px solid %5; border-radius: 10px;"
                       " font-size: %7px; font-weight: bold; }"
                       "QPushButton:hover { background: %6; }"
                       "QPushButton:focus { border: 2px solid %2; }"
                       "QPushButton:checked { background: %1; color: %8;"
                       " border: 2px solid %2; }")
            .arg(Theme::css(Theme::primary()), Theme::css(Theme::primaryDark()),
                 Theme::css(Theme::primaryPale()), Theme::css(Theme::primaryLight()),
                 Theme::css(Theme::primaryEdge()), Theme::css(Theme::primaryPaleHover()),
                 QString::number(Theme::TypeButtonFontPixels), Theme::css(Theme::onPrimary())));
    // A checkable button flips its own state before clicked is emitted. Pressing the chosen button
    // again therefore unchecks it first, and setVehicle() checks it again, so a choice can be
    // changed but not withdrawn.
    connect(button, &QPushButton::clicked, this, [this, value] { setVehicle(value); });
    return button;
}

// Only for display: the result is translated and must not be written back as the type. An unknown
// word such as "bus" comes back unchanged.
QString TollChargeForm::vehicleName(const QString &stored)
{
    if (stored == Car)
        return tr("car");
    if (stored == Truck)
        return tr("truck");
    return stored;
}

void TollChargeForm::setVehicle(const QString &vehicle)
{
    // With "bus" both comparisons below are false, yet charge() still returns "bus". setChecked()
    // does not emit clicked, so updating the buttons does not lead back here.
    m_vehicle = vehicle;
    m_car->setChecked(vehicle == Car);
    m_truck->setChecked(vehicle == Truck);
}

// The id comes from the caller because the form has no field for it. The vehicle is empty if none
// was ever set.
TollGateCharge TollChargeForm::charge(const QString &id) const
{
    TollGateCharge charge;
    charge.id = id;
    charge.city = m_city->text();
    charge.location = m_location->text();
    charge.vehicle = m_vehicle;
    charge.price = m_price->text();
    return charge;
}

// charge.id is not taken over; a caller that needs it has to keep it.
void TollChargeForm::setCharge(const TollGateCharge &charge)
{
    m_city->setText(charge.city);
    m_location->setText(charge.location);
    m_price->setText(charge.price);
    setVehicle(charge.vehicle);
}

// database is used without a test, so it must not be null.
DatabaseRef TollChargeForm::entryRef(DatabaseClient *database, const QString &key)
{
    return database->ref(QLatin1String(TollGateCharge::Path)).child(key);
}

// The title bar is passed in because its text differs between adding and editing.
void TollChargeForm::fillScreen(Screen *screen, TitleBar *bar)
{
    screen->setFormPage(bar, this,
                        {m_city->lineEdit(), m_location->lineEdit(), m_price->lineEdit(), m_car,
                         m_truck, m_submit});
}
