#pragma once

#include "backendlink.h"
#include "formkey.h"
#include "screen.h"

class AuthClient;
class BusyButton;
class TextField;
struct AuthResult;

// The sign-in screen. "User Login" opens the client menu for any account; "Admin Login" opens
// the admin menu, but only for an account listed in administratorAccounts, and signs any other
// account out again. While a sign-in runs, both buttons are disabled.
class Login final : public Screen {
    Q_OBJECT

public:
    static constexpr const char *NotAdministratorNotice =
        QT_TR_NOOP("This account may not use the administration");

    explicit Login(QWidget *parent = nullptr);

    void userlogin();
    void adminlogin();

private:
    bool startCall(BusyButton *button);
    void endCall();
    void callFailed(const char *call, const AuthResult &result);

    BackendLink<AuthClient> m_auth;
    FormKey m_formKey;
    TextField *m_email = nullptr;
    TextField *m_password = nullptr;
    BusyButton *m_userLogin = nullptr;
    BusyButton *m_adminLogin = nullptr;
};

// The menus' "Log Out": signs out, then opens a new login screen above menu with the notice
// "Logged Out Successfully". button shows the call in progress.
void logOut(Screen *menu, BusyButton *button);
