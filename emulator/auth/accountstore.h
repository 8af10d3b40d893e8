#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <optional>

class QSqlDatabase;
class QSqlQuery;

struct Account {
    QString uid;
    QString email; // lower case
    QByteArray passwordHash;
    qint64 createdAt = 0;  // milliseconds since the epoch
    qint64 validSince = 0; // seconds since the epoch; ID tokens issued before it are revoked
    // Raised by every password change: ID tokens carry the generation they were issued in, so
    // one issued in the same second as the change, but before it, is revoked too.
    qint64 tokenGeneration = 0;
    bool disabled = false;
};

// The e-mail and password accounts and their refresh tokens. Accounts are few, so all of them
// are kept in memory; every change is written through to SQLite before it is reported done.
// Refresh tokens are stored only as SHA-256 hashes, so a copy of the data folder cannot be
// used to sign in.
// The tables live in a SQLite connection made elsewhere (the emulator's Storage), known here by
// its Qt connection name; that connection outlives the store.
// All calls on the thread that owns the connection, except where a comment says otherwise. The
// cache is filled by load(): changes made by another process on the same data folder (such as
// --set-password) are seen after a restart.
class AccountStore final {
public:
    static constexpr int MinPasswordLength = 6;
    static bool isValidEmail(const QString &email);

    explicit AccountStore(const QString &connectionName);

    bool load(QString *error);

    std::optional<Account> byEmail(const QString &email) const; // ignores letter case
    std::optional<Account> byUid(const QString &uid) const;

    // Fails when the e-mail address is taken, here or by another process.
    bool create(const QString &email, const QByteArray &passwordHash, Account *created,
                QString *error);
    // Revokes the account's tokens: validSince becomes now, the token generation goes up and
    // its refresh tokens are deleted.
    bool setPassword(const QString &uid, const QByteArray &passwordHash);
    bool remove(const QString &uid);

    // Returns an empty string on failure.
    // Refresh tokens belong to one project: those made under another scope (a project id and
    // API key serving the same data folder) are not found.
    void setRefreshTokenScope(const QString &scope) { m_tokenScope = scope; }
    QString createRefreshToken(const QString &uid, qint64 authTime);
    std::optional<QPair<QString, qint64>> resolveRefreshToken(const QString &token) const;
    // The latest sign-in (seconds) among the account's refresh tokens; 0 when it has none.
    qint64 lastSignInAt(const QString &uid) const;

    // Creates each missing account with a random password and returns (e-mail, password) for
    // the created ones. On failure *error is set and the accounts created so far are returned.
    // Hashes on the calling thread, which takes a moment per account.
    QList<QPair<QString, QString>> ensureAdministrators(const QStringList &emails, QString *error);
    // Sets the password, creating the account if there is none. Hashes on the calling thread.
    bool setPasswordForEmail(const QString &email, const QByteArray &password, QString *error);

private:
    static Account readAccount(const QSqlQuery &query);
    void cache(const Account &account);
    void reloadEmail(const QString &email);
    QSqlDatabase database() const;

    QString m_connectionName;
    QString m_tokenScope;
    QHash<QString, Account> m_accounts; // by uid
    QHash<QString, QString> m_uids;     // by e-mail
};
