/*
 * Builds the registration form and leaves its submission to a FormSubmit, which is given the
 * fields, the write and the action for success. The write takes the three texts and stores the
 * registration and its owner under the same plate key in two places. Success opens a new client
 * menu. registervehicle() starts the submission from code.
 */
#include "registervehicle.h"

#include "authclient.h"
#include "busybutton.h"
#include "databaseclient.h"
#include "formsubmit.h"
#include "homepage.h"
#include "navigationstack.h"
#include "recordlimits.h"
#include "textfield.h"
#include "titlebar.h"
#include "uitrace.h"
#include "vehicleregistration.h"

#include <QLineEdit>

RegisterVehicle::RegisterVehicle(QWidget *parent)
    : Screen(parent)
{
    auto *bar = new TitleBar(tr("Register Vehicle"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_company = new TextField(QStringLiteral("companyField"));
    m_company->setLabel(tr("Vehicle Company Name"));
    m_company->setValidator(requiredValidator(tr("Please enter your Vehicle Company Name")));
    m_model = new TextField(QStringLiteral("modelField"));
    m_model->setLabel(tr("Vehicle Model"));
    m_model->setValidator(requiredValidator(tr("Please enter your Vehicle Model")));
    m_company->setMaxLength(RecordLimits::VehicleCompany);
    m_model->setMaxLength(RecordLimits::VehicleModel);
    m_plate = new TextField(QStringLiteral("plateField"));
    m_plate->setLabel(tr("Vehicle Number Plate"));
    m_plate->setValidator(plateValidator);

    // Must follow the creation of the fields: the list copies their pointers now, and they are
    // null until then.
    m_submit = new FormSubmit(this, {m_company, m_model, m_plate});
    m_submit->setCall<DatabaseClient>(
        "vehicle not registered", m_database,
        [this](DatabaseClient *database, const FormSubmit::Done &done) {
            // The texts are read here, when the call is made, not when the form is built. The
            // plate serves twice, as a field of the record and as its key.
            VehicleRegistration vehicle;
            vehicle.company = m_company->text();
            vehicle.model = m_model->text();
            vehicle.noplate = m_plate->text();
            const DatabaseRef record =
                database->ref(QLatin1String(VehicleRegistration::Path)).child(vehicle.noplate);
            // The registration and its owner go in one write, all or nothing: the access rules
            // let only the owner replace a registration, and the owner is who wrote it.
            const DatabaseRef owner = database->ref(QLatin1String(VehicleRegistration::OwnersPath))
                                          .child(vehicle.noplate);
            qCDebug(lcTrace, "write set %s", qPrintable(record.pathText()));
            // Written from the root because the two entries lie under different paths. The owner
            // entry is just the signed-in account's uid, not an object.
            database->root().setTogether(
                {{record, vehicle.toJson()}, {owner, database->auth()->uid()}}, done.context(),
                done);
        });
    m_submit->setSuccess(tr("Registered Successfully"),
                         [this] { navigation()->push(new HomePage); });

    setFormPage(
        bar, formColumn({m_company, m_model, m_plate}, m_submit->button()),
        {m_company->lineEdit(), m_model->lineEdit(), m_plate->lineEdit(), m_submit->button()});
}

std::optional<QString> RegisterVehicle::plateValidator(const QString &text)
{
    // Built anew on each call, so tr() gives the message in the language installed at that moment.
    const Validator required = requiredValidator(tr("Please enter your Vehicle Number Plate"));
    if (std::optional<QString> message = required(text))
        return message;
    // Only a plate that passed the required check gets here. "W 123/AB" is such a text: it is not
    // empty, but its slash would split the key, so the answer is plateError()'s message.
    const QString problem = VehicleRegistration::plateError(text);
    if (problem.isEmpty())
        return std::nullopt;
    return problem;
}

void RegisterVehicle::registervehicle()
{
    m_submit->run();
}
