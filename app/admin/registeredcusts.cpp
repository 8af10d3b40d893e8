#include "registeredcusts.h"

#include "authclient.h"
#include "busybutton.h"
#include "formsubmit.h"
#include "navigationstack.h"
#include "textfield.h"
#include "titlebar.h"

#include <QLineEdit>

RegisteredCust::RegisteredCust(QWidget *parent)
    : Screen(parent)
{
    auto *bar = new TitleBar(tr("SignUp"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_email = TextField::emailField();
    m_password = TextField::passwordField();
    m_confirm = new TextField(QStringLiteral("confirmPasswordField"));
    m_confirm->setLabel(tr("Confirm Password"));
    m_confirm->setObscured(true);
    m_confirm->setValidator([this](const QString &text) { return confirmPasswordValidator(text); });

    m_submit = new FormSubmit(this, {m_email, m_password, m_confirm});
    m_submit->setCall<AuthClient>(
        "account not created", m_auth, [this](AuthClient *auth, const FormSubmit::Done &done) {
            auth->createAccount(m_email->text(), m_password->text(), this, done);
        });
    // The administrator stays signed in and goes back to the menu.
    m_submit->setSuccess(tr("Account Created Successfully"), [this] { navigation()->pop(); });

    setFormPage(
        bar, formColumn({m_email, m_password, m_confirm}, m_submit->button()),
        {m_email->lineEdit(), m_password->lineEdit(), m_confirm->lineEdit(), m_submit->button()});
}

std::optional<QString> RegisteredCust::confirmPasswordValidator(const QString &text) const
{
    if (text.isEmpty())
        return tr("This field is required");
    if (text == m_password->text())
        return std::nullopt;
    return tr("Confirmation password does not match the entered password");
}

void RegisteredCust::signup()
{
    m_submit->run();
}
