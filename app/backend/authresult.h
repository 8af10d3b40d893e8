#pragma once

#include "autherror.h"

#include <QString>

// How an authentication call ended. Holds no token: screens never see one.
struct AuthResult final {
    AuthError error = AuthError::None;
    QString message; // for the user; empty on success
    QString reason;  // the service's own code or Qt's network error, for the log
    QString email;   // the account signed in or created, as the service spells it
    QString uid;

    bool ok() const { return error == AuthError::None; }
};
