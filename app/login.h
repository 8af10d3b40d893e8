#pragma once

#include "formkey.h"
#include "screen.h"

#include <QPointer>

class AuthClient;
class BusyButton;
class TextField;
struct AuthResult;

// The sign-in screen. "User Login" opens the client menu for an account an administrator
// enabled (or an administrator), and signs any other account out again; "Admin Login" opens
// the admin menu, but only for an account listed in administratorAccounts, and signs any other
// account out again. While a sign-in runs, both buttons are disabled.
class Login final : public Screen {
    Q_OBJECT

public:
    static constexpr const char *NotAdministratorNotice =
        "This account may not use the administration";
    static constexpr const char *NotEnabledNotice =
        "This account is not enabled yet: ask an administrator to enable it";

    explicit Login(QWidget *parent = nullptr);

    void userlogin();
    void adminlogin();

private:
    bool startCall(BusyButton *button);
    void endCall();
    void callFailed(const char *call, const AuthResult &result);
    void refuse(const QString &notice);

    FormKey m_formKey;
    TextField *m_email;
    TextField *m_password;
    BusyButton *m_userLogin;
    BusyButton *m_adminLogin;
    // Made before m_auth, which is obtained with a call that may fill it in.
    QString m_authProblem;       // why there is no m_auth
    QPointer<AuthClient> m_auth; // obtained when the screen is made
};

// The menus' "Log Out": signs out, then opens a new login screen above menu with the notice
// "Logged Out Successfully". button shows the call in progress.
void logOut(Screen *menu, BusyButton *button);
