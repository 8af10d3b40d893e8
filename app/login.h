#pragma once

#include "backendlink.h"
#include "formkey.h"
#include "screen.h"

class AuthClient;
class BusyButton;
class NavigationStack;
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
        QT_TR_NOOP("This account may not use the administration");
    static constexpr const char *NotEnabledNotice =
        QT_TR_NOOP("This account is not enabled yet: ask an administrator to enable it");

    explicit Login(QWidget *parent = nullptr);

    void userlogin();
    void adminlogin();

private:
    // Signs in with the form's texts; button shows the call in progress.
    void signIn(BusyButton *button, bool asAdministrator);
    bool startCall(BusyButton *button);
    void endCall();
    void callFailed(const char *call, const AuthResult &result);
    // After a sign-in: the menu the account may open, or a refusal.
    void openAdministration();
    void openCustomerHome(const QString &uid);
    void open(Screen *menu);
    // Signs the account out again, then tells why.
    void refuse(const QString &notice);
    // Validates the fields; the first with a message takes the focus.
    bool validated();
    void focusPassword();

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

// When the default backend reports that the signed-in account's session has ended (revoked,
// deleted or disabled account), the window goes back to a login screen and says why, instead of
// leaving the user on a screen whose every button now fails.
void returnToLoginWhenSessionEnds(NavigationStack *stack);
