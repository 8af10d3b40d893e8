/*
 * Creates an account in two steps: the authentication client makes the account, then enable()
 * writes its record to the database under the new uid. FormSubmit starts the sequence and gets its
 * answer through done, whichever step ends it. When only the first step succeeds, the form
 * remembers the uid and both spellings of the e-mail, so that the next Submit can resume at the
 * second step.
 */
#include "registeredcust.h"

#include "authclient.h"
#include "busybutton.h"
#include "customeraccount.h"
#include "databaseclient.h"
#include "formsubmit.h"
#include "navigationstack.h"
#include "textcase.h"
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
            const QString email = m_email->text();
            // The e-mail is compared as typed, because the service may spell it differently and a
            // missed match would ask for the same account twice. The password field is not read on
            // this path, since the account already exists.
            if (!m_createdUid.isEmpty() && email == m_createdForEmail) {
                enable(this, m_createdUid, m_createdEmail, done);
                return;
            }
            // Reached with no account pending or with another e-mail; clearing the uid keeps an
            // earlier account from being taken for the new one if this creation fails.
            m_createdUid.clear();
            // The answer comes through done's context, which outlives the form: the
            // outcome is told even when the administrator left meanwhile.
            auth->createAccount(
                email, m_password->text(), done.context(),
                [self = QPointer<RegisteredCust>(this), email, done](const AuthResult &result) {
                    // No account was made, so nothing is remembered and the next Submit starts
                    // with the creation again.
                    if (!result.ok()) {
                        done(result);
                        return;
                    }
                    const QString created = result.email.isEmpty() ? email : result.email;
                    // self is null once the form is destroyed; there is then no later Submit to
                    // remember anything for.
                    if (self) {
                        self->m_createdUid = result.uid;
                        self->m_createdEmail = created;
                        self->m_createdForEmail = email;
                    }
                    // Even when the form was left meanwhile: an account
                    // without its record is of no use.
                    enable(self, result.uid, created, done);
                });
        });
    // The administrator stays signed in and goes back to the menu.
    m_submit->setSuccess(tr("Account Created Successfully"), [this] { navigation()->pop(); });

    setFormPage(
        bar, formColumn({m_email, m_password, m_confirm}, m_submit->button()),
        {m_email->lineEdit(), m_password->lineEdit(), m_confirm->lineEdit(), m_submit->button()});
}

std::optional<QString> RegisteredCust::confirmPasswordValidator(const QString &text) const
{
    // Tested before the comparison, or two empty fields would count as a match.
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

// Static, with everything it needs passed in, so that it can run after the form is gone. self is
// used only to forget the pending uid.
void RegisteredCust::enable(QPointer<RegisteredCust> self, const QString &uid, const QString &email,
                            const FormSubmit::Done &done)
{
    // Takes the result by value so that the message can be reworded while its other members are
    // passed on as they were.
    auto notEnabled = [](DatabaseResult result) {
        result.message = tr("The account was created but is not enabled yet (%1). "
                            "Press Submit again to enable it.")
                             .arg(result.message);
        return result;
    };
    QString problem;
    DatabaseClient *database = DatabaseClient::instance(&problem);
    // A result is made up here so that done is still called when there is no database to reply.
    if (!database) {
        done(notEnabled({DatabaseError::NotFound, problem, {}}));
        return;
    }
    // The record is the lower-case e-mail stored directly under the uid.
    database->ref(QLatin1String(CustomerAccount::Path))
        .child(uid)
        .set(TextCase::toLowerCase(email), done.context(),
             [self, done, notEnabled](const DatabaseResult &result) {
                 if (!result.ok()) {
                     done(notEnabled(result));
                     return;
                 }
                 // Cleared only after the record is written; a failed write returns above and
                 // keeps the uid for the retry.
                 if (self)
                     self->m_createdUid.clear();
                 done(result);
             });
}
