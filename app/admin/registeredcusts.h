#pragma once

#include "formkey.h"
#include "screen.h"

#include <QPointer>

#include <optional>

class AuthClient;
class BusyButton;
class TextField;

// The administrator's form for new e-mail and password accounts. A successful creation pops
// the form (back to the admin menu); the administrator stays signed in.
class RegisteredCust final : public Screen {
    Q_OBJECT

public:
    explicit RegisteredCust(QWidget *parent = nullptr);

    // Compares with the Password field's text as it stands, untrimmed.
    std::optional<QString> confirmPasswordValidator(const QString &text) const;
    void signup();

private:
    // Writes the new account's record, which lets it use the data.
    void enable();

    FormKey m_formKey;
    TextField *m_email;
    TextField *m_password;
    TextField *m_confirm;
    BusyButton *m_submit;
    QString m_enteredPassword;
    // An account made by the last Submit whose record could not be written yet: a second
    // Submit with the same e-mail writes only the record.
    QString m_createdUid;
    QString m_createdEmail;    // as the service spells it
    QString m_createdForEmail; // as typed
    // Made before m_auth, which is obtained with a call that may fill it in.
    QString m_authProblem;       // why there is no m_auth
    QPointer<AuthClient> m_auth; // obtained when the screen is made
};
