#include "registeredcusts.h"

#include "authclient.h"
#include "busybutton.h"
#include "customeraccount.h"
#include "databaseclient.h"
#include "navigationstack.h"
#include "textcase.h"
#include "textfield.h"
#include "theme.h"
#include "titlebar.h"
#include "uilog.h"

#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

RegisteredCust::RegisteredCust(QWidget *parent)
    : Screen(parent)
    , m_email(new TextField(QStringLiteral("emailField")))
    , m_password(new TextField(QStringLiteral("passwordField")))
    , m_confirm(new TextField(QStringLiteral("confirmPasswordField")))
    , m_submit(new BusyButton(QStringLiteral("Submit")))
    , m_auth(AuthClient::instance(&m_authProblem))
{
    auto *bar = new TitleBar(QStringLiteral("SignUp"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_email->setLabel(QStringLiteral("Email"));
    m_email->setValidator(emailValidator);
    m_password->setLabel(QStringLiteral("Password"));
    m_password->setObscured(true);
    m_password->setValidator(passwordValidator);
    connect(m_password, &TextField::textChanged, this,
            [this](const QString &text) { m_enteredPassword = text; });
    m_confirm->setLabel(QStringLiteral("Confirm Password"));
    m_confirm->setObscured(true);
    m_confirm->setValidator([this](const QString &text) { return confirmPasswordValidator(text); });
    m_formKey.addField(m_email);
    m_formKey.addField(m_password);
    m_formKey.addField(m_confirm);

    m_submit->setObjectName(QStringLiteral("submitButton"));
    Theme::stylePrimaryButton(m_submit, 17, 160, 44);
    connect(m_submit, &QPushButton::clicked, this, [this] {
        if (m_formKey.validate())
            signup();
    });

    auto *form = new QWidget;
    form->setMaximumWidth(420);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    for (QWidget *element : {static_cast<QWidget *>(m_email), static_cast<QWidget *>(m_password),
                             static_cast<QWidget *>(m_confirm)}) {
        formLayout->addSpacing(15);
        formLayout->addWidget(element);
    }
    formLayout->addSpacing(15);
    formLayout->addWidget(m_submit, 0, Qt::AlignHCenter);

    auto *content = new QWidget;
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 50, 24, 32);
    contentLayout->addLayout(centred(form));
    contentLayout->addStretch();

    setScrollingBody(bar, content);

    setTabOrder(bar->backButton(), m_email->lineEdit());
    setTabOrder(m_email->lineEdit(), m_password->lineEdit());
    setTabOrder(m_password->lineEdit(), m_confirm->lineEdit());
    setTabOrder(m_confirm->lineEdit(), m_submit);
    setFirstFocus(m_email);
}

std::optional<QString> RegisteredCust::confirmPasswordValidator(const QString &text) const
{
    if (text.isEmpty())
        return QStringLiteral("This field is required");
    if (text == m_enteredPassword)
        return std::nullopt;
    return QStringLiteral("Confirmation password does not match the entered password");
}

void RegisteredCust::signup()
{
    if (m_submit->isBusy())
        return;
    if (!m_auth) {
        qCWarning(lcUi, "account creation impossible: %s", qPrintable(m_authProblem));
        showNotice(m_authProblem);
        return;
    }
    const QString email = m_email->text();
    if (!m_createdUid.isEmpty() && email == m_createdForEmail) {
        enable();
        return;
    }
    m_createdUid.clear();
    m_submit->setBusy(true);
    m_auth->createAccount(email, m_password->text(), this, [this, email](const AuthResult &result) {
        if (!result.ok()) {
            m_submit->setBusy(false);
            qCWarning(lcUi, "account creation failed: %s (%s)", qPrintable(result.message),
                      qPrintable(result.reason));
            if (isOnStack())
                showNotice(result.message);
            return;
        }
        m_createdUid = result.uid;
        m_createdEmail = result.email.isEmpty() ? email : result.email;
        m_createdForEmail = email;
        // Even when the form was left meanwhile: an account without its
        // record is of no use.
        enable();
    });
}

void RegisteredCust::enable()
{
    QString problem;
    DatabaseClient *database = DatabaseClient::instance(&problem);
    auto notEnabled = [this](const QString &why) {
        qCWarning(lcUi, "account created but not enabled: %s", qPrintable(why));
        if (isOnStack())
            showNotice(QStringLiteral("The account was created but is not enabled yet (%1). "
                                      "Press Submit again to enable it.")
                           .arg(why));
    };
    if (!database) {
        m_submit->setBusy(false);
        notEnabled(problem);
        return;
    }
    m_submit->setBusy(true);
    database->ref(QLatin1String(CustomerAccount::Path))
        .child(m_createdUid)
        .set(TextCase::toLowerCase(m_createdEmail), this,
             [this, notEnabled](const DatabaseResult &result) {
                 m_submit->setBusy(false);
                 if (!result.ok()) {
                     notEnabled(result.message);
                     return;
                 }
                 m_createdUid.clear();
                 // Left by its back control meanwhile: the account exists and is enabled.
                 if (!isOnStack())
                     return;
                 navigation()->pop();
                 showNotice(QStringLiteral("Account Created Successfully"));
             });
}
