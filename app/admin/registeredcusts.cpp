/*
 * Collects an e-mail, a password and its confirmation, and has the authentication client create
 * the account. The fields are gathered in m_formKey, which FormSubmit receives together with the
 * button, and signup() runs that same submit from code. Success pops the form, so it has to be
 * opened on top of the screen to return to.
 */
#include "registeredcusts.h"

#include "authclient.h"
#include "busybutton.h"
#include "formsubmit.h"
#include "navigationstack.h"
#include "textfield.h"
#include "theme.h"
#include "titlebar.h"

#include <QLineEdit>

RegisteredCust::RegisteredCust(QWidget *parent)
    : Screen(parent)
{
    auto *bar = new TitleBar(tr("SignUp"), TitleBar::Kind::Page, this);
    setTitleBar(bar);

    m_email = new TextField(QStringLiteral("emailField"));
    m_email->setLabel(tr("Email"));
    m_email->setValidator(emailValidator);
    m_password = new TextField(QStringLiteral("passwordField"));
    m_password->setLabel(tr("Password"));
    m_password->setObscured(true);
    m_password->setValidator(passwordValidator);
    m_confirm = new TextField(QStringLiteral("confirmPasswordField"));
    m_confirm->setLabel(tr("Confirm Password"));
    m_confirm->setObscured(true);
    // Captures this because the confirmation is judged against whatever the Password field holds
    // when the check runs, not when the form is built.
    m_confirm->setValidator([this](const QString &text) { return confirmPasswordValidator(text); });
    m_formKey.addField(m_email);
    m_formKey.addField(m_password);
    m_formKey.addField(m_confirm);

    auto *button = new BusyButton(tr("Submit"));
    button->setObjectName(QStringLiteral("submitButton"));
    Theme::styleSubmitButton(button);
    m_submit = new FormSubmit(this, button, &m_formKey);
    // The problem text is given as a function, so it is read when it is needed and not fixed at
    // construction.
    m_submit->setCall(
        "account not created", [this] { return m_auth.problem(); },
        [this](const FormSubmit::Done &done) {
            // Both texts are read at the moment of the call, and done itself serves as the reply
            // handler.
            m_auth->createAccount(m_email->text(), m_password->text(), this, done);
        });
    // The administrator stays signed in and goes back to the menu.
    m_submit->setSuccess(tr("Account Created Successfully"), [this] { navigation()->pop(); });

    setFormPage(bar, formColumn({m_email, m_password, m_confirm}, button),
                {m_email->lineEdit(), m_password->lineEdit(), m_confirm->lineEdit(), button});
}

std::optional<QString> RegisteredCust::confirmPasswordValidator(const QString &text) const
{
    // Comes first so that two empty fields do not pass as equal. No value returned means the text
    // is accepted.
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
