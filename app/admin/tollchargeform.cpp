#include "tollchargeform.h"

#include "busybutton.h"
#include "returnpress.h"
#include "screen.h"
#include "textfield.h"
#include "theme.h"
#include "titlebar.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const QString Car = QStringLiteral("car");
const QString Truck = QStringLiteral("truck");

} // namespace

TollChargeForm::TollChargeForm(QWidget *parent)
    : QWidget(parent)
    , m_city(new TextField(QStringLiteral("cityField")))
    , m_location(new TextField(QStringLiteral("locationField")))
    , m_price(new TextField(QStringLiteral("priceField")))
    , m_submit(new BusyButton(QStringLiteral("Submit")))
{
    m_city->setLabel(QStringLiteral("city"));
    m_location->setLabel(QStringLiteral("location"));
    m_price->setLabel(QStringLiteral("price"));
    m_formKey.addField(m_city);
    m_formKey.addField(m_location);
    m_formKey.addField(m_price);

    m_car = makeTypeButton(QStringLiteral("Car"), QStringLiteral("carButton"), Car);
    m_truck = makeTypeButton(QStringLiteral("truck"), QStringLiteral("truckButton"), Truck);
    auto *types = new QHBoxLayout;
    types->setContentsMargins(0, 0, 0, 0);
    types->setSpacing(10);
    types->addWidget(m_car, 1);
    types->addWidget(m_truck, 1);

    m_submit->setObjectName(QStringLiteral("submitButton"));
    Theme::stylePrimaryButton(m_submit, 17, 160, 44);
    connect(m_submit, &QPushButton::clicked, this, &TollChargeForm::submitClicked);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);
    layout->addWidget(m_city);
    layout->addWidget(m_location);
    layout->addWidget(m_price);
    layout->addLayout(types);
    layout->addWidget(m_submit, 0, Qt::AlignHCenter);
    setFocusProxy(m_city);
}

QPushButton *TollChargeForm::makeTypeButton(const QString &label, const QString &name,
                                            const QString &value)
{
    auto *button = new QPushButton(label);
    button->setObjectName(name);
    button->setCheckable(true);
    button->setFixedHeight(40);
    button->setCursor(Qt::PointingHandCursor);
    ReturnPress::install(button);
    // A raised look while open to choice; filled blue with white text once chosen.
    button->setStyleSheet(
        QStringLiteral("QPushButton { background: #E3F2FD; color: %1; border: 1px solid #90CAF9;"
                       " border-bottom: 2px solid #64B5F6; border-radius: 10px;"
                       " font-size: 18px; font-weight: bold; }"
                       "QPushButton:hover { background: #BBDEFB; }"
                       "QPushButton:focus { border: 2px solid %2; }"
                       "QPushButton:checked { background: %1; color: white;"
                       " border: 2px solid %2; }")
            .arg(Theme::primary().name(), Theme::primaryDark().name()));
    connect(button, &QPushButton::clicked, this, [this, value] { setVehicle(value); });
    return button;
}

void TollChargeForm::setVehicle(const QString &vehicle)
{
    m_vehicle = vehicle;
    m_car->setChecked(vehicle == Car);
    m_truck->setChecked(vehicle == Truck);
}

void TollChargeForm::fillScreen(Screen *screen, TitleBar *bar)
{
    setMaximumWidth(420);
    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 50, 24, 32);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(this, 1000);
    row->addStretch(1);
    contentLayout->addLayout(row);
    contentLayout->addStretch();

    screen->setScrollingBody(bar, content);

    const QList<QWidget *> chain = {bar->backButton(),
                                    m_city->lineEdit(),
                                    m_location->lineEdit(),
                                    m_price->lineEdit(),
                                    m_car,
                                    m_truck,
                                    m_submit};
    for (qsizetype i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain.at(i - 1), chain.at(i));
    screen->setFirstFocus(m_city);
}
