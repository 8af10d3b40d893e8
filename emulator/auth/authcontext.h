#pragma once

#include <QJsonObject>
#include <QString>

// Who a request comes from, as proven by a valid ID token.
struct AuthContext {
    QString uid;
    QString email;        // lower case
    qint64 issuedAt = 0;  // seconds since the epoch
    qint64 expiresAt = 0; // seconds since the epoch
    qint64 tokenGeneration = 0;
    QJsonObject claims; // the ID token's, as the rules see them in auth.token
    QJsonObject rules;  // `auth` as the rules see it, once made (see forRules)

    // `auth` as the rules see it.
    QJsonObject forRules() const
    {
        if (!rules.isEmpty())
            return rules;
        return QJsonObject{{QStringLiteral("uid"), uid},
                           {QStringLiteral("provider"), QStringLiteral("password")},
                           {QStringLiteral("token"), claims}};
    }
};
