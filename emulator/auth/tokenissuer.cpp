/*
 * Builds the claims of ID tokens and judges the tokens that come back. A token's text is first
 * looked up among those proven earlier; otherwise the signer verifies it and its claims are
 * checked and remembered. Expiry and the account's present state are then tested on both paths, so
 * a remembered token gains nothing but speed. verify() wraps the same check, while stillValid()
 * repeats just the account part.
 */
#include "tokenissuer.h"

#include "accountstore.h"
#include "tokensigner.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace Qt::StringLiterals;

qint64 now()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

TokenIssuer::TokenIssuer(const QString &projectId, const AccountStore *accounts,
                         const TokenSigner *signer, int lifetimeSeconds)
    : m_projectId(projectId)
    , m_accounts(accounts)
    , m_signer(signer)
    , m_lifetime(lifetimeSeconds)
{
}

QString TokenIssuer::issuer() const
{
    return u"https://securetoken.google.com/"_s + m_projectId;
}

QString TokenIssuer::issue(const Account &account, qint64 authTime) const
{
    const qint64 issuedAt = now();
    const QJsonObject claims{
        {u"iss"_s, issuer()},
        {u"aud"_s, m_projectId},
        {u"auth_time"_s, authTime},
        {u"user_id"_s, account.uid},
        {u"sub"_s, account.uid},
        {u"iat"_s, issuedAt},
        {u"exp"_s, issuedAt + m_lifetime},
        {u"email"_s, account.email},
        {u"email_verified"_s, false},
        {u"token_generation"_s, account.tokenGeneration},
        {u"firebase"_s,
         QJsonObject{{u"identities"_s, QJsonObject{{u"email"_s, QJsonArray{account.email}}}},
                     {u"sign_in_provider"_s, u"password"_s}}},
    };
    return QString::fromLatin1(m_signer->sign(claims));
}

TokenIssuer::Verdict TokenIssuer::check(const QString &token, AuthContext *auth) const
{
    // Enough for every signed-in client of a busy emulator; a full table starts over.
    constexpr qsizetype MostProven = 1024;
    // Keyed by the whole token text, signature included, so a token altered in one character
    // misses here and has to be verified.
    auto proven = m_proven.constFind(token);
    if (proven == m_proven.cend()) {
        const std::optional<QJsonObject> claims = m_signer->verify(token.toUtf8());
        if (!claims)
            return Verdict::Invalid;
        const QJsonValue iat = claims->value(u"iat"_s);
        const QJsonValue exp = claims->value(u"exp"_s);
        const QString uid = claims->value(u"sub"_s).toString();
        if (claims->value(u"iss"_s).toString() != issuer() ||
            claims->value(u"aud"_s).toString() != m_projectId || uid.isEmpty() || !iat.isDouble() ||
            !exp.isDouble()) {
            return Verdict::Invalid;
        }
        AuthContext context;
        context.uid = uid;
        context.issuedAt = qint64(iat.toDouble());
        context.expiresAt = qint64(exp.toDouble());
        // A token without this claim reads as generation 0.
        context.tokenGeneration = qint64(claims->value(u"token_generation"_s).toDouble());
        context.claims = *claims;
        context.rules = context.forRules(); // made once for all the token's requests
        // Done only for a token that passed the checks above, so rejected ones never push out good
        // ones. After a clear, the other tokens are simply verified again on their next use.
        if (m_proven.size() >= MostProven)
            m_proven.clear();
        proven = m_proven.insert(token, context);
    }
    const AuthContext &context = *proven;
    // A token is already refused in the second its exp names: with exp 5000 it passes at 4999 and
    // fails at 5000.
    if (context.expiresAt <= now())
        return Verdict::Invalid;
    const std::optional<Account> account = m_accounts->byUid(context.uid);
    if (!account)
        return Verdict::NoAccount;
    if (account->disabled)
        return Verdict::Disabled;
    // Times are whole seconds, so a token issued in the very second of validSince passes the first
    // test; a changed generation still revokes it.
    if (context.issuedAt < account->validSince ||
        context.tokenGeneration != account->tokenGeneration)
        return Verdict::Revoked;
    if (auth) {
        *auth = context;
        // Set on the caller's copy, so the address is the account's present one and the remembered
        // context stays as it was.
        auth->email = account->email;
    }
    return Verdict::Valid;
}

std::optional<AuthContext> TokenIssuer::verify(const QString &token) const
{
    AuthContext auth;
    if (check(token, &auth) != Verdict::Valid)
        return std::nullopt;
    return auth;
}

bool TokenIssuer::stillValid(const AuthContext &auth) const
{
    const std::optional<Account> account = m_accounts->byUid(auth.uid);
    return account && !account->disabled && auth.issuedAt >= account->validSince &&
           auth.tokenGeneration == account->tokenGeneration;
}
