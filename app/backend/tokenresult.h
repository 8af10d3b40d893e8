#pragma once

#include "autherror.h"

#include <QString>

// An ID token for a request, or why there is none. Never log idToken.
struct TokenResult final {
    AuthError error = AuthError::None;
    QString message; // for the user; empty on success
    QString idToken;
    // The service issued idToken moments ago (AuthClient::FreshTokenMs): a request refused
    // with it was refused by the rules, not for the token's age.
    bool fresh = false;

    bool ok() const { return error == AuthError::None; }
};
