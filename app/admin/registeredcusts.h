#pragma once

#include "backendlink.h"
#include "formkey.h"
#include "screen.h"

#include <optional>

class AuthClient;
class FormSubmit;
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
    BackendLink<AuthClient> m_auth;
    FormKey m_formKey;
    TextField *m_email = nullptr;
    TextField *m_password = nullptr;
    TextField *m_confirm = nullptr;
    FormSubmit *m_submit = nullptr;
};
