/*
 * Keeps accounts in two in-memory maps over SQLite tables: one holds accounts by uid, the other
 * leads from a lower-case e-mail to the uid. Lookups by e-mail or uid read only the maps, so
 * load() has to run before them. Each change goes to the database first and reaches the maps only
 * once it has succeeded, so a failed write leaves the accounts held in memory as they were.
 * Refresh tokens are not cached: they are inserted, pruned and looked up in SQLite, by a hash that
 * includes the current scope.
 */
#include "accountstore.h"

#include "passwordhasher.h"
#include "textcase.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <sodium.h>

namespace {

// A user may sign in on many machines, but a client that signs in over and over must not grow
// the table without end: only the newest tokens of each account are kept.
constexpr int RefreshTokensPerAccount = 100;

// 62 symbols. The array also holds a closing NUL, so sizeof gives 63 and users of it subtract one.
const char AlphaNumeric[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Draws each character separately with randombytes_uniform(62), which returns 0 to 61 with equal
// chance; a plain remainder of a random byte would favour the first letters.
QString randomText(int length)
{
    QString text(length, Qt::Uninitialized);
    for (QChar &c : text)
        c = QLatin1Char(AlphaNumeric[randombytes_uniform(sizeof AlphaNumeric - 1)]);
    return text;
}

// Gives 64 lower-case hex digits. Both storing and resolving a token go through here, so a change
// to the input layout or the encoding makes every stored refresh token unfindable.
QString tokenHash(const QString &scope, const QString &token)
{
    // The scope goes in before the token: the same token is another hash in another project.
    const QByteArray bytes = scope.toUtf8() + '\n' + token.toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(bytes.constData()),
                       quint64(bytes.size()));
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

} // namespace

bool AccountStore::isValidEmail(const QString &email)
{
    // One @ between two non-empty parts, with no blank or control character anywhere: a blank
    // before an address, or a NUL after it, would make another account that reads the same.
    static const QRegularExpression pattern(
        QStringLiteral("^[^@\\s\\x{0}-\\x{1f}\\x{7f}]+@[^@\\s\\x{0}-\\x{1f}\\x{7f}]+$"));
    return pattern.match(email).hasMatch();
}

// Only remembers the name; no query runs until load() or another call needs the connection.
AccountStore::AccountStore(const QString &connectionName)
    : m_connectionName(connectionName)
{
}

QSqlDatabase AccountStore::database() const
{
    // The false keeps Qt from opening the connection here if it is closed; opening it is left to
    // whoever made it.
    return QSqlDatabase::database(m_connectionName, false);
}

bool AccountStore::load(QString *error)
{
    // sodium_init() returns 0 the first time and 1 when the library is ready already, so only a
    // negative value is a failure. It comes first because the random texts and token hashes rely
    // on libsodium.
    if (sodium_init() < 0) {
        *error = QStringLiteral("cannot initialise libsodium");
        return false;
    }
    // Emptied before the query, so a repeated load drops accounts that are gone from the table,
    // and a failed one leaves the cache empty.
    m_accounts.clear();
    m_uids.clear();
    QSqlQuery q(database());
    if (!q.exec(
            QStringLiteral("SELECT uid, email, password_hash, created_at, valid_since, disabled, "
                           "token_generation FROM accounts"))) {
        *error = QStringLiteral("cannot read the accounts: %1").arg(q.lastError().text());
        return false;
    }
    while (q.next())
        cache(readAccount(q));
    return true;
}

// Reads columns by position, so the SELECT lists in load() and reloadEmail() must both keep this
// order. The query must already stand on a row.
Account AccountStore::readAccount(const QSqlQuery &query)
{
    Account a;
    a.uid = query.value(0).toString();
    a.email = query.value(1).toString();
    a.passwordHash = query.value(2).toString().toUtf8();
    a.createdAt = query.value(3).toLongLong();
    a.validSince = query.value(4).toLongLong();
    a.disabled = query.value(5).toInt() != 0;
    a.tokenGeneration = query.value(6).toLongLong();
    return a;
}

// Both maps are filled together, since byEmail() needs the pair. The e-mail key is taken as it
// stands in the account, so it has to be lower case for byEmail() to find it.
void AccountStore::cache(const Account &account)
{
    m_accounts.insert(account.uid, account);
    m_uids.insert(account.email, account.uid);
}

// Expects the lower-case address, the form in which create() stores it. When the query fails or
// finds no row, the cache stays unchanged.
void AccountStore::reloadEmail(const QString &email)
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT uid, email, password_hash, created_at, valid_since, disabled, "
                             "token_generation FROM accounts WHERE email = ?"));
    q.addBindValue(email);
    if (q.exec() && q.next())
        cache(readAccount(q));
}

std::optional<Account> AccountStore::byEmail(const QString &email) const
{
    const auto it = m_uids.constFind(TextCase::toLowerCase(email));
    if (it == m_uids.cend())
        return std::nullopt;
    return byUid(*it);
}

// Returns a copy, so an Account kept by a caller does not follow later changes; code that waits
// must ask again.
std::optional<Account> AccountStore::byUid(const QString &uid) const
{
    const auto it = m_accounts.constFind(uid);
    if (it == m_accounts.cend())
        return std::nullopt;
    return *it;
}

bool AccountStore::create(const QString &email, const QByteArray &passwordHash, Account *created,
                          QString *error)
{
    const QString lower = TextCase::toLowerCase(email);
    if (m_uids.contains(lower)) {
        *error = QStringLiteral("an account with this e-mail address exists already");
        return false;
    }
    Account a;
    // Draws again if the uid is taken by a cached account.
    do {
        a.uid = randomText(28);
    } while (m_accounts.contains(a.uid));
    a.email = lower;
    a.passwordHash = passwordHash;
    a.createdAt = QDateTime::currentMSecsSinceEpoch();
    // Whole seconds, rounded down: 1700000000999 ms becomes 1700000000, so a token issued within
    // the same second is not older than validSince.
    a.validSince = a.createdAt / 1000;

    // The INSERT leaves token_generation to the table's default while the cached copy starts at 0;
    // the two must agree, or the generation would change at the next load().
    QSqlQuery q(database());
    q.prepare(QStringLiteral("INSERT INTO accounts(uid, email, password_hash, created_at, "
                             "valid_since, disabled) VALUES(?, ?, ?, ?, ?, 0)"));
    q.addBindValue(a.uid);
    q.addBindValue(a.email);
    q.addBindValue(QString::fromLatin1(a.passwordHash));
    q.addBindValue(a.createdAt);
    q.addBindValue(a.validSince);
    if (!q.exec()) {
        *error = QStringLiteral("cannot create the account: %1").arg(q.lastError().text());
        // Another process may have taken the address; then byEmail() now finds its account.
        reloadEmail(lower);
        return false;
    }
    cache(a);
    if (created)
        *created = a;
    return true;
}

// Updates the row and deletes the refresh tokens in one transaction, so a new password never
// stands beside old sessions. False means nothing was changed.
bool AccountStore::setPassword(const QString &uid, const QByteArray &passwordHash)
{
    const auto it = m_accounts.find(uid);
    if (it == m_accounts.end())
        return false;
    const qint64 validSince = QDateTime::currentSecsSinceEpoch();
    QSqlDatabase db = database();
    if (!db.transaction())
        return false;
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE accounts SET password_hash = ?, valid_since = ?, "
                                  "token_generation = token_generation + 1 WHERE uid = ?"));
    update.addBindValue(QString::fromLatin1(passwordHash));
    update.addBindValue(validSince);
    update.addBindValue(uid);
    QSqlQuery revoke(db);
    revoke.prepare(QStringLiteral("DELETE FROM refresh_tokens WHERE uid = ?"));
    revoke.addBindValue(uid);
    // An UPDATE that matches no row is no SQL error, so the row count is checked too: an account
    // removed by another process makes this fail and roll back.
    if (!update.exec() || update.numRowsAffected() != 1 || !revoke.exec() || !db.commit()) {
        db.rollback();
        return false;
    }
    // Reached only after the commit, with the same time that was written. The generation is raised
    // here just as the SQL raised it.
    it->passwordHash = passwordHash;
    it->validSince = validSince;
    ++it->tokenGeneration;
    return true;
}

bool AccountStore::remove(const QString &uid)
{
    const auto it = m_accounts.find(uid);
    if (it == m_accounts.end())
        return false;
    QSqlDatabase db = database();
    if (!db.transaction())
        return false;
    QSqlQuery tokens(db);
    tokens.prepare(QStringLiteral("DELETE FROM refresh_tokens WHERE uid = ?"));
    tokens.addBindValue(uid);
    QSqlQuery account(db);
    account.prepare(QStringLiteral("DELETE FROM accounts WHERE uid = ?"));
    account.addBindValue(uid);
    if (!tokens.exec() || !account.exec() || !db.commit()) {
        db.rollback();
        return false;
    }
    // The e-mail is read through the iterator, so this must come before the erase that invalidates
    // it.
    m_uids.remove(it->email);
    m_accounts.erase(it);
    return true;
}

// Makes a token of 32 random bytes, 43 characters in unpadded base64url. The caller gets the only
// plain copy, and only after the commit.
QString AccountStore::createRefreshToken(const QString &uid, qint64 authTime)
{
    if (!m_accounts.contains(uid))
        return {};
    QByteArray random(32, Qt::Uninitialized);
    randombytes_buf(random.data(), size_t(random.size()));
    const QString token = QString::fromLatin1(
        random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));

    QSqlDatabase db = database();
    if (!db.transaction())
        return {};
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("INSERT INTO refresh_tokens(token_hash, uid, auth_time, "
                                  "created_at) VALUES(?, ?, ?, ?)"));
    insert.addBindValue(tokenHash(m_tokenScope, token));
    insert.addBindValue(uid);
    insert.addBindValue(authTime);
    insert.addBindValue(QDateTime::currentMSecsSinceEpoch());
    // Runs after the insert, so the new token counts towards the limit: with 100 stored, the 101st
    // pushes out the oldest. Where created_at is equal, the higher rowid counts as newer.
    QSqlQuery prune(db);
    prune.prepare(QStringLiteral(
        "DELETE FROM refresh_tokens WHERE uid = ? AND token_hash NOT IN (SELECT token_hash FROM "
        "refresh_tokens WHERE uid = ? ORDER BY created_at DESC, rowid DESC LIMIT ?)"));
    prune.addBindValue(uid);
    prune.addBindValue(uid);
    prune.addBindValue(RefreshTokensPerAccount);
    if (!insert.exec() || !prune.exec() || !db.commit()) {
        db.rollback();
        return {};
    }
    return token;
}

// Yields the uid and the time of the original sign-in. A database error looks the same as an
// unknown token.
std::optional<QPair<QString, qint64>> AccountStore::resolveRefreshToken(const QString &token) const
{
    if (token.isEmpty())
        return std::nullopt;
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT uid, auth_time FROM refresh_tokens WHERE token_hash = ?"));
    q.addBindValue(tokenHash(m_tokenScope, token));
    if (!q.exec() || !q.next())
        return std::nullopt;
    return qMakePair(q.value(0).toString(), q.value(1).toLongLong());
}

qint64 AccountStore::lastSignInAt(const QString &uid) const
{
    QSqlQuery q(database());
    q.prepare(QStringLiteral("SELECT MAX(auth_time) FROM refresh_tokens WHERE uid = ?"));
    q.addBindValue(uid);
    if (!q.exec() || !q.next())
        return 0;
    // MAX over no rows still returns one row, holding NULL, which converts to 0.
    return q.value(0).toLongLong();
}

QList<QPair<QString, QString>> AccountStore::ensureAdministrators(const QStringList &emails,
                                                                  QString *error)
{
    error->clear();
    QList<QPair<QString, QString>> created;
    for (const QString &email : emails) {
        // Existing accounts keep their password. An address listed twice, even in another letter
        // case, is skipped the second time because create() has cached it.
        if (byEmail(email))
            continue;
        if (!isValidEmail(email)) {
            *error = QStringLiteral("the administrator account \"%1\" is not an e-mail address")
                         .arg(email);
            return created;
        }
        const QString password = randomText(20);
        const QByteArray hash = PasswordHasher::hash(password.toUtf8());
        Account account;
        if (hash.isEmpty()) {
            *error = QStringLiteral("cannot hash a password (out of memory?)");
            return created;
        }
        if (!create(email, hash, &account, error))
            return created;
        // The plain password exists only in this list, as the store keeps just its hash; that is
        // why the failure paths return the list as well.
        created.append({account.email, password});
    }
    return created;
}

bool AccountStore::setPasswordForEmail(const QString &email, const QByteArray &password,
                                       QString *error)
{
    if (!isValidEmail(email)) {
        *error = QStringLiteral("\"%1\" is not an e-mail address").arg(email);
        return false;
    }
    // Counts UTF-16 units of the decoded text, not bytes, as signUp() does: five "é" are 10 bytes
    // but length 5, and are refused.
    if (QString::fromUtf8(password).size() < MinPasswordLength) {
        *error = QStringLiteral("the password must be at least %1 characters long")
                     .arg(MinPasswordLength);
        return false;
    }
    const QByteArray hash = PasswordHasher::hash(password);
    if (hash.isEmpty()) {
        *error = QStringLiteral("cannot hash the password (out of memory?)");
        return false;
    }
    if (const auto account = byEmail(email)) {
        if (!setPassword(account->uid, hash)) {
            *error = QStringLiteral("cannot store the new password: %1")
                         .arg(database().lastError().text());
            return false;
        }
        return true;
    }
    // A null pointer is fine for created: the account is cached and not copied out.
    return create(email, hash, nullptr, error);
}
