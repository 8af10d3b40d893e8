#pragma once

#include "authcontext.h"

#include <QHash>
#include <QString>
#include <optional>

struct Account;
class AccountStore;
class TokenSigner;

// The ID tokens of this project's accounts. issue() makes one with the claims the real service
// puts in it, signed by the TokenSigner; check() judges one a client presents: signed here for
// this project, not expired, and its account still there, enabled and not revoked since the
// token was issued. How a verdict is told to the client is for the caller.
// On the server's thread.
class TokenIssuer final {
public:
    enum class Verdict { Valid, Invalid, NoAccount, Disabled, Revoked };

    TokenIssuer(const QString &projectId, const AccountStore *accounts, const TokenSigner *signer,
                int lifetimeSeconds);

    int lifetimeSeconds() const { return m_lifetime; }
    // authTime: when the account last proved its password (seconds since the epoch).
    QString issue(const Account &account, qint64 authTime) const;

    // On Valid, *auth (when given) is who the token speaks for.
    Verdict check(const QString &token, AuthContext *auth) const;
    std::optional<AuthContext> verify(const QString &token) const;
    // Whether a token verified earlier would still be accepted apart from its expiry.
    bool stillValid(const AuthContext &auth) const;

private:
    QString issuer() const;

    QString m_projectId;
    const AccountStore *m_accounts;
    const TokenSigner *m_signer;
    int m_lifetime;
    // Tokens whose signature and claims were checked already, by their text: a client sends
    // the same token with every request, and proving it again costs more than the rest of a
    // small request. Expiry and the account's state are still checked every time.
    mutable QHash<QString, AuthContext> m_proven;
};
