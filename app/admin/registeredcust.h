#pragma once

#include "backendlink.h"
#include "formsubmit.h"
#include "screen.h"

#include <QPointer>
#include <optional>

class AuthClient;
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
    // Writes the new account's record, which lets it use the data; its reply goes to done.
    static void enable(QPointer<RegisteredCust> self, const QString &uid, const QString &email,
                       const FormSubmit::Done &done);

    BackendLink<AuthClient> m_auth;
    TextField *m_email = nullptr;
    TextField *m_password = nullptr;
    TextField *m_confirm = nullptr;
    FormSubmit *m_submit = nullptr;
    // An account made by the last Submit whose record could not be written yet: a second
    // Submit with the same e-mail writes only the record.
    QString m_createdUid;
    QString m_createdEmail;    // as the service spells it
    QString m_createdForEmail; // as typed
};
