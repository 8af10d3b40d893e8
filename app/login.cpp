#include "login.h"

#include "admin/admin.h"
#include "assets.h"
#include "authclient.h"
#include "busybutton.h"
#include "client/homepage.h"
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
    Theme::stylePrimaryButton(button, 25, 250, 50);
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
    logo->setFixedSize(200, 150);
    logo->setAlignment(Qt::AlignCenter);
    const QPixmap picture(Assets::logoPath());
    const qreal ratio = devicePixelRatioF();
    QPixmap fitted =
        picture.scaled(QSize(200, 150) * ratio, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    fitted.setDevicePixelRatio(ratio);
    logo->setPixmap(fitted);

    m_email = new TextField(QStringLiteral("emailField"));
    m_email->setLabel(tr("Email"));
    m_email->setValidator(emailValidator);
    m_password = new TextField(QStringLiteral("passwordField"));
    m_password->setLabel(tr("Password"));
    m_password->setObscured(true);
    m_password->setValidator(passwordValidator);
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
    if (!m_formKey.validate() || !startCall(m_userLogin))
        return;
    m_auth->signIn(m_email->text(), m_password->text(), this, [this](const AuthResult &result) {
        if (!result.ok()) {
            callFailed("sign-in", result);
            return;
        }
        endCall();
        navigation()->push(new HomePage);
        showNotice(tr("Logged in Successfully"));
    });
}

void Login::adminlogin()
{
    if (!m_formKey.validate() || !startCall(m_adminLogin))
        return;
    m_auth->signIn(m_email->text(), m_password->text(), this, [this](const AuthResult &result) {
        if (!result.ok()) {
            callFailed("sign-in", result);
            return;
        }
        if (!m_auth->isAdministrator()) {
            qCInfo(lcUi, "Admin Login refused: the account is not an administrator");
            m_auth->signOut(this, [this](const AuthResult &) {
                endCall();
                showNotice(tr(NotAdministratorNotice));
            });
            return;
        }
        endCall();
        navigation()->push(new AdminPage);
        showNotice(tr("Logged in Successfully"));
    });
}

bool Login::startCall(BusyButton *button)
{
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
    return true;
}

void Login::endCall()
{
    m_userLogin->setBusy(false);
    m_adminLogin->setBusy(false);
}

void Login::callFailed(const char *call, const AuthResult &result)
{
    endCall();
    qCWarning(lcUi, "%s failed: %s (%s)", call, qPrintable(result.message),
              qPrintable(result.reason));
    showNotice(result.message);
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
        if (!menu->isOnStack())
            return;
        NavigationStack *stack = menu->navigation();
        if (!result.ok()) {
            qCWarning(lcUi, "sign-out failed: %s (%s)", qPrintable(result.message),
                      qPrintable(result.reason));
            stack->showNotice(result.message);
            return;
        }
        stack->push(new Login);
        stack->showNotice(Login::tr("Logged Out Successfully"));
    });
}
