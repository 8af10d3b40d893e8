#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// Signs and checks HS256 JSON Web Tokens with a secret kept in the data folder (token-secret,
// 32 random bytes, readable by the owner only), so tokens stay valid across restarts.
// verify() only proves that this emulator issued the token unchanged; what the claims mean
// (issuer, audience, expiry, revocation) is for the caller to judge.
class TokenSigner final {
public:
    TokenSigner() = default;
    ~TokenSigner();
    TokenSigner(const TokenSigner &) = delete;
    TokenSigner &operator=(const TokenSigner &) = delete;

    bool open(const QString &dataDir, QString *error);

    QByteArray sign(const QJsonObject &claims) const;
    std::optional<QJsonObject> verify(const QByteArray &token) const;

private:
    QByteArray signature(const QByteArray &signingInput) const; // base64url, no padding

    QByteArray m_secret;
};
