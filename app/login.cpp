/*
 * Signs an account in, decides which menu it may open, and signs it out again when it may not open
 * the one asked for. Both buttons lead to signIn(), which validates, locks the form with
 * startCall() and branches on the answer; the customer branch may need a database read as well.
 * Each outcome must reach endCall(), through open(), refuse() or callFailed(), or the form stays
 * locked. Two free functions lead back here: logOut() for the menus, and a watcher for sessions
 * that end by themselves.
 */
#include "login.h"

#include "admin/adminpage.h"
#include "assets.h"
#include "authclient.h"
#include "busybutton.h"
#include "client/homepage.h"
#include "customeraccount.h"
#include "databaseclient.h"
#include "navigationstack.h"
#include "textfield.h"
#include "theme.h"
#include "titlebar.h"
#include "uilog.h"

#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

BusyButton *loginButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new BusyButton(text, parent);
    button->setObjectName(name);
    Theme::stylePrimaryButton(button, Theme::LoginFontPixels, Theme::LoginButtonWidth,
                              Theme::LoginButtonHeight);
    return button;
}

} // namespace

Login::Login(QWidget *parent)
    : Screen(parent)
{
    auto *bar = new TitleBar(tr("Toll Gate Login"), TitleBar::Kind::Menu, this);
    setTitleBar(bar);

    auto *logo = new QLabel;
    logo->setObjectName(QStringLiteral("logo"));
    logo->setFixedSize(Theme::LogoWidth, Theme::LogoHeight);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap picture(Assets::logoPath());
    // The picture is scaled in device pixels and then marked with the ratio, which keeps it sharp
    // on dense screens. At a ratio of 2 it is fitted into 400 by 300 pixels and drawn within 200
    // by 150.
    const qreal ratio = devicePixelRatioF();
    QPixmap fitted =
        picture.scaled(QSize(200, 150) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    logo->setPixmap(fitted);

    m_email = TextField::emailField();
    m_password = TextField::passwordField();
    m_formKey.addField(m_email);
    m_formKey.addField(m_password);

    m_userLogin = loginButton(tr("User Login"), QStringLiteral("userLoginButton"), this);
    m_adminLogin = loginButton(tr("Admin Login"), QStringLiteral("adminLoginButton"), this);
    connect(m_userLogin, &QPushButton::clicked, this, &Login::userlogin);
    connect(m_adminLogin, &QPushButton::clicked, this, &Login::adminlogin);

    // The logo a little lower than a form's first field, then the form.
    auto *column = new QWidget;
    column->setMaximumWidth(Theme::FormWidth);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 10, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    layout->addSpacing(12);
    layout->addWidget(m_email);
    layout->addSpacing(Theme::FormSpacing);
    layout->addWidget(m_password);
    layout->addSpacing(Theme::FormSpacing);
    layout->addWidget(m_userLogin, 0, Qt::AlignHCenter);
    layout->addSpacing(50);
    layout->addWidget(m_adminLogin, 0, Qt::AlignHCenter);

    setFormPage(bar, column,
                {m_email->lineEdit(), m_password->lineEdit(), m_userLogin, m_adminLogin})
        ->setObjectName(QStringLiteral("loginScroll"));
}

void Login::userlogin()
{
    signIn(m_userLogin, false);
}

void Login::adminlogin()
{
    signIn(m_adminLogin, true);
}

void Login::signIn(BusyButton *button, bool asAdministrator)
{
    // Validation comes first, so an invalid form is never locked. startCall() refuses when a call
    // is already running or there is no backend.
    if (!validated() || !startCall(button))
        return;
    m_auth->signIn(m_email->text(), m_password->text(), this,
                   [this, asAdministrator](const AuthResult &result) {
                       // A failed sign-in unlocks the form at once. An account that signs in but
                       // may not go on takes the longer way through refuse(), which signs it out
                       // first.
                       if (!result.ok()) {
                           callFailed("sign-in", result);
                           return;
                       }
                       if (asAdministrator)
                           openAdministration();
                       else
                           openCustomerHome(result.uid);
                   });
}

void Login::openAdministration()
{
    // Can be asked only now, since the answer is about the signed-in account. The password was
    // right at this point, so a refusal has to end a real session.
    if (!m_auth->isAdministrator()) {
        qCInfo(lcUi, "Admin Login refused: the account is not an administrator");
        refuse(tr(NotAdministratorNotice));
        return;
    }
    open(new AdminPage);
}

void Login::openCustomerHome(const QString &uid)
{
    // An administrator skips the look-up below and so needs no customer record to open the client
    // menu.
    if (m_auth->isAdministrator()) {
        open(new HomePage);
        return;
    }
    // Anyone may sign up with the public API key; only the accounts an administrator made
    // have a record, and the rules give the data to no one else.
    QString problem;
    DatabaseClient *database = DatabaseClient::instance(&problem);
    if (!database) {
        refuse(problem);
        return;
    }
    // The form stays locked during this second call, because endCall() has not run yet.
    database->readOnce(database->ref(QLatin1String(CustomerAccount::Path)).child(uid), this,
                       [this](const DatabaseResult &read, const QJsonValue &record) {
                           // Any text stored under the uid counts as enabled, whatever it says. A
                           // missing record is not a string and falls through.
                           if (read.ok() && record.isString()) {
                               open(new HomePage);
                               return;
                           }
                           // A read that worked but found no text, or one the rules denied, means
                           // the account is not enabled. Any other error, such as a lost
                           // connection, says nothing about the account, so its own message is
                           // shown.
                           const bool notEnabled =
                               read.ok() || read.error == DatabaseError::PermissionDenied;
                           if (notEnabled)
                               qCInfo(lcUi, "User Login refused: the account is not enabled");
                           refuse(notEnabled ? tr(NotEnabledNotice) : read.message);
                       });
}

void Login::open(Screen *menu)
{
    endCall();
    navigation()->push(menu);
    showNotice(tr("Logged in Successfully"));
}

void Login::refuse(const QString &notice)
{
    // The form is unlocked only when the sign-out answers, so no new sign-in can start from it
    // before that. The sign-out's own result is ignored: the user is told why the account was
    // refused either way.
    m_auth->signOut(this, [this, notice](const AuthResult &) {
        endCall();
        showNotice(notice);
        focusPassword();
    });
}

// False means that the form was left as it was; true means that the caller now owes an endCall().
bool Login::startCall(BusyButton *button)
{
    // Both buttons are checked because a call started by either one locks the whole form.
    if (m_userLogin->isBusy() || m_adminLogin->isBusy())
        return false;
    if (!m_auth) {
        const QString problem = m_auth.problem();
        qCWarning(lcUi, "sign-in impossible: %s", qPrintable(problem));
        showNotice(problem);
        return false;
    }
    m_userLogin->setEnabled(false);
    m_adminLogin->setEnabled(false);
    button->setBusy(true);
    // The busy button gives the focus away, and it would go on to Email, where a password
    // retyped meanwhile would show as typed. The address takes no keys until the answer; the
    // password field has the focus, so what is typed shows as stars.
    m_email->lineEdit()->setReadOnly(true);
    m_password->lineEdit()->setFocus(Qt::OtherFocusReason);
    return true;
}

void Login::endCall()
{
    // Both are reset because this method is not told which button started the call.
    m_userLogin->setBusy(false);
    m_adminLogin->setBusy(false);
    m_email->lineEdit()->setReadOnly(false);
}

// call names the operation for the log only. The reason is logged too, while the user sees just
// the message.
void Login::callFailed(const char *call, const AuthResult &result)
{
    endCall();
    qCWarning(lcUi, "%s failed: %s (%s)", call, qPrintable(result.message),
              qPrintable(result.reason));
    showNotice(result.message);
    focusPassword();
}

bool Login::validated()
{
    if (m_formKey.validate())
        return true;
    if (TextField *field = m_formKey.firstWithMessage())
        field->lineEdit()->setFocus(Qt::OtherFocusReason);
    return false;
}

void Login::focusPassword()
{
    // Whatever went wrong, the password is what gets typed again: selected, so that typing
    // replaces it, and in the field that shows stars. Left where it was (the busy button gives
    // the focus away), the focus could sit in Email, where a password would show as typed.
    QLineEdit *password = m_password->lineEdit();
    password->setFocus(Qt::OtherFocusReason);
    password->selectAll();
}

void logOut(Screen *menu, BusyButton *button)
{
    const BackendLink<AuthClient> auth;
    if (!auth) {
        qCWarning(lcUi, "sign-out impossible: %s", qPrintable(auth.problem()));
        menu->navigation()->showNotice(auth.problem());
        return;
    }
    button->setBusy(true);
    auth->signOut(menu, [menu, button](const AuthResult &result) {
        button->setBusy(false);
        // A menu that has left the stack meanwhile gets neither a login screen nor a notice,
        // whether or not the sign-out worked.
        if (!menu->isOnStack())
            return;
        NavigationStack *stack = menu->navigation();
        // After a failure the menu stays open, and the user can try again.
        if (!result.ok()) {
            qCWarning(lcUi, "sign-out failed: %s (%s)", qPrintable(result.message),
                      qPrintable(result.reason));
            stack->showNotice(result.message);
            return;
        }
        stack->push(new Login);
        // A free function has no tr() of its own; Login's puts the text in that class's
        // translation context.
        stack->showNotice(Login::tr("Logged Out Successfully"));
    });
}

void returnToLoginWhenSessionEnds(NavigationStack *stack)
{
    AuthClient::whenInitialised(stack, [stack](AuthClient *auth, const QString &) {
        // Without an auth client there is no session to watch.
        if (!auth)
            return;
        // With stack as the context object, Qt drops the connection when the stack is destroyed,
        // so the captured pointer is not used after that.
        QObject::connect(auth, &AuthClient::sessionEnded, stack,
                         [stack](AuthError, const QString &message) {
                             qCWarning(lcUi, "%s", qPrintable(message));
                             // If a login screen is already on top, a second one is not pushed
                             // over it: what was typed there stays, and only the notice is added.
                             if (!qobject_cast<Login *>(stack->top()))
                                 stack->push(new Login);
                             stack->showNotice(message);
                         });
    });
}
