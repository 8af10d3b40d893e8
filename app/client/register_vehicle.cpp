/*
 * Builds a three-field form and writes its texts as one record keyed by the plate. A press of
 * Submit runs the validators first, and only a valid form goes on to registervehicle(), which
 * marks the button busy and starts the write. The answer ends the busy state, then either opens a
 * new client menu or shows why the write failed. The database client is looked up once, at
 * construction, but a failed look-up is reported only when the form is submitted.
 */
#include "register_vehicle.h"

#include "busybutton.h"
#include "databaseclient.h"
#include "homepage.h"
#include "navigationstack.h"
#include "textfield.h"
#include "theme.h"
#include "titlebar.h"
#include "uilog.h"
#include "uitrace.h"
#include "vehicleregistration.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

RegisterVehicle::RegisterVehicle(QWidget *parent)
    : Screen(parent)
    , m_company(new TextField(QStringLiteral("companyField")))
    , m_model(new TextField(QStringLiteral("modelField")))
    , m_plate(new TextField(QStringLiteral("plateField")))
    , m_submit(new BusyButton(QStringLiteral("Submit")))
    , m_database(DatabaseClient::instance(&m_databaseProblem))
{
    auto *bar = new TitleBar(QStringLiteral("Register Vehicle"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_company->setLabel(QStringLiteral("Vehicle Company Name"));
    m_company->setValidator(
        requiredValidator(QStringLiteral("Please enter your Vehicle Company Name")));
    m_model->setLabel(QStringLiteral("Vehicle Model"));
    m_model->setValidator(requiredValidator(QStringLiteral("Please enter your Vehicle Model")));
    m_plate->setLabel(QStringLiteral("Vehicle Number Plate"));
    m_plate->setValidator(plateValidator);
    m_formKey.addField(m_company);
    m_formKey.addField(m_model);
    m_formKey.addField(m_plate);

    m_submit->setObjectName(QStringLiteral("submitButton"));
    Theme::stylePrimaryButton(m_submit, 17, 160, 44);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (m_formKey.validate())
            registervehicle();
    });

    auto *form = new QWidget;
    form->setMaximumWidth(420);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(15);
    formLayout->addWidget(m_company);
    formLayout->addWidget(m_model);
    formLayout->addWidget(m_plate);
    formLayout->addWidget(m_submit, 0, Qt::AlignHCenter);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 50, 24, 32);
    contentLayout->addLayout(centred(form));
    contentLayout->addStretch();

    setScrollingBody(bar, content);

    // Each call links one pair, so the calls follow the chain from its start: back control,
    // company, model, plate, Submit.
    setTabOrder(bar->backButton(), m_company->lineEdit());
    setTabOrder(m_company->lineEdit(), m_model->lineEdit());
    setTabOrder(m_model->lineEdit(), m_plate->lineEdit());
    setTabOrder(m_plate->lineEdit(), m_submit);
    setFirstFocus(m_company);
}

// The required check comes first, so an empty plate is answered there and plateError() sees only
// text that passed it. No value means the plate is accepted; a value is the message for the field.
std::optional<QString> RegisterVehicle::plateValidator(const QString &text)
{
    static const Validator required =
        requiredValidator(QStringLiteral("Please enter your Vehicle Number Plate"));
    if (std::optional<QString> message = required(text))
        return message;
    const QString problem = VehicleRegistration::plateError(text);
    if (problem.isEmpty())
        return std::nullopt;
    return problem;
}

void RegisterVehicle::registervehicle()
{
    // Drops a repeated call while a write is running, so the form has at most one write in flight.
    if (m_submit->isBusy())
        return;
    if (!m_database) {
        qCWarning(lcUi, "vehicle not registered: %s", qPrintable(m_databaseProblem));
        showNotice(m_databaseProblem);
        return;
    }
    VehicleRegistration vehicle;
    vehicle.company = m_company->text();
    vehicle.model = m_model->text();
    vehicle.noplate = m_plate->text();

    m_submit->setBusy(true);
    // The plate becomes the key untouched and is not checked again here, so a caller other than
    // the button must validate the form first.
    const DatabaseRef record =
        m_database->ref(QLatin1String(VehicleRegistration::Path)).child(vehicle.noplate);
    qCDebug(lcTrace, "write set %s", qPrintable(record.pathText()));
    record.set(vehicle.toJson(), this, [this](const DatabaseResult &result) {
        // Comes before the returns below, so that no outcome leaves the button busy.
        m_submit->setBusy(false);
        // Left by its back control meanwhile: the record is written, nothing else happens.
        if (!isOnStack())
            return;
        // A failure leaves the three texts in place, and Submit can be pressed again.
        if (!result.ok()) {
            qCWarning(lcUi, "vehicle not registered: %s", qPrintable(result.message));
            showNotice(result.message);
            return;
        }
        navigation()->push(new HomePage);
        showNotice(QStringLiteral("Registered Successfully"));
    });
}
