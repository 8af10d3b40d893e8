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
    , m_email(new TextField(QStringLiteral("emailField")))
    , m_password(new TextField(QStringLiteral("passwordField")))
    , m_auth(AuthClient::instance(&m_authProblem))
{
    auto *bar = new TitleBar(QStringLiteral("Toll Gate Login"), TitleBar::Kind::Menu, this);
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

    m_email->setLabel(QStringLiteral("Email"));
    m_email->setValidator(emailValidator);
    m_password->setLabel(QStringLiteral("Password"));
    m_password->setObscured(true);
    m_password->setValidator(passwordValidator);
    m_formKey.addField(m_email);
    m_formKey.addField(m_password);

    m_userLogin =
        loginButton(QStringLiteral("User Login"), QStringLiteral("userLoginButton"), this);
    m_adminLogin =
        loginButton(QStringLiteral("Admin Login"), QStringLiteral("adminLoginButton"), this);
    connect(m_userLogin, &QPushButton::clicked, this, &Login::userlogin);
    connect(m_adminLogin, &QPushButton::clicked, this, &Login::adminlogin);

    auto *form = new QWidget;
    form->setMaximumWidth(420);
    auto *formLayout = new QVBoxLayout(form);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formLayout->addWidget(m_email);
    formLayout->addSpacing(15);
    formLayout->addWidget(m_password);
    formLayout->addSpacing(15);
    formLayout->addWidget(m_userLogin, 0, Qt::AlignHCenter);
    formLayout->addSpacing(50);
    formLayout->addWidget(m_adminLogin, 0, Qt::AlignHCenter);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("loginContent"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(24, 60, 24, 32);
    contentLayout->setSpacing(0);
    contentLayout->addWidget(logo, 0, Qt::AlignHCenter);
    contentLayout->addSpacing(12);
    contentLayout->addLayout(centred(form));
    contentLayout->addStretch();

    setScrollingBody(bar, content)->setObjectName(QStringLiteral("loginScroll"));

    setTabOrder(m_email->lineEdit(), m_password->lineEdit());
    setTabOrder(m_password->lineEdit(), m_userLogin);
    setTabOrder(m_userLogin, m_adminLogin);
    setFirstFocus(m_email);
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
        showNotice(QStringLiteral("Logged in Successfully"));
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
                showNotice(QLatin1String(NotAdministratorNotice));
            });
            return;
        }
        endCall();
        navigation()->push(new AdminPage);
        showNotice(QStringLiteral("Logged in Successfully"));
    });
}

bool Login::startCall(BusyButton *button)
{
    if (m_userLogin->isBusy() || m_adminLogin->isBusy())
        return false;
    if (!m_auth) {
        const QString problem = m_authProblem.isEmpty()
                                    ? QStringLiteral("The backend is not available.")
                                    : m_authProblem;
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
    QString problem;
    AuthClient *auth = AuthClient::instance(&problem);
    if (!auth) {
        qCWarning(lcUi, "sign-out impossible: %s", qPrintable(problem));
        menu->navigation()->showNotice(problem);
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
        stack->showNotice(QStringLiteral("Logged Out Successfully"));
    });
}

void returnToLoginWhenSessionEnds(NavigationStack *stack)
{
    AuthClient::whenInitialised(stack, [stack](AuthClient *auth, const QString &) {
        if (!auth)
            return;
        QObject::connect(auth, &AuthClient::sessionEnded, stack,
                         [stack](AuthError, const QString &message) {
                             qCWarning(lcUi, "%s", qPrintable(message));
                             if (!qobject_cast<Login *>(stack->top()))
                                 stack->push(new Login);
                             stack->showNotice(message);
                         });
    });
}
