/*
 * Makes and checks three-part tokens, header.payload.signature, with an HMAC-SHA256 keyed by a
 * secret. open() must succeed first: it loads the secret from the data folder or creates it there,
 * and reports failures through its error text. sign() and verify() both compute the signature
 * through signature(), over the encoded text of the first two parts, so verify() never has to
 * rebuild the JSON.
 */
#include "tokensigner.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <sodium.h>

namespace {

constexpr qsizetype SecretBytes = 32;
constexpr auto Base64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray encode(const QByteArray &bytes)
{
    return bytes.toBase64(Base64Url);
}

// Yields nothing for malformed base64, for broken JSON and for JSON that is not an object, such as
// an array.
std::optional<QJsonObject> decodeObject(const QByteArray &part)
{
    auto decoded =
        QByteArray::fromBase64Encoding(part, Base64Url | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

TokenSigner::~TokenSigner()
{
    // Unlike a plain memset before the memory is freed, this wipe is not optimised away.
    if (!m_secret.isEmpty())
        sodium_memzero(m_secret.data(), size_t(m_secret.size()));
}

bool TokenSigner::open(const QString &dataDir, QString *error)
{
    if (sodium_init() < 0) {
        *error = QStringLiteral("cannot initialise libsodium");
        return false;
    }
    if (!QDir().mkpath(dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(dataDir);
        return false;
    }
    const QString fileName = QDir(dataDir).filePath(QStringLiteral("token-secret"));
    const QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

    QFile file(fileName);
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1: %2").arg(fileName, file.errorString());
            return false;
        }
        QByteArray secret = file.readAll();
        // Any other length is refused rather than replaced, since a new secret would invalidate
        // every token already issued.
        if (secret.size() != SecretBytes) {
            *error = QStringLiteral("%1 is damaged (expected %2 bytes); deleting it makes a new "
                                    "secret and signs everyone out")
                         .arg(fileName)
                         .arg(SecretBytes);
            return false;
        }
        file.setPermissions(ownerOnly);
        m_secret = std::move(secret);
        return true;
    }

    // Written to a new file that is only ever readable by the owner, then renamed into place, so
    // neither another user nor a crash half-way through can leave a weak or partial secret.
    QByteArray secret(SecretBytes, Qt::Uninitialized);
    randombytes_buf(secret.data(), size_t(secret.size()));
    const QString tempName = fileName + QStringLiteral(".new");
    // NewOnly below fails if the file exists, so one left by an interrupted run has to go first.
    QFile::remove(tempName);
    QFile temp(tempName);
    // The flush brings a failed write to light here, before the rename gives the file its final
    // name.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnly) ||
        temp.write(secret) != secret.size() || !temp.flush()) {
        *error = QStringLiteral("cannot write %1: %2").arg(tempName, temp.errorString());
        temp.remove();
        return false;
    }
    temp.close();
    if (!temp.rename(fileName)) {
        *error = QStringLiteral("cannot create %1: %2").arg(fileName, temp.errorString());
        temp.remove();
        return false;
    }
    // Taken into use only once it is on disk; otherwise tokens would be signed with a secret that
    // the next start could not load.
    m_secret = std::move(secret);
    return true;
}

QByteArray TokenSigner::signature(const QByteArray &signingInput) const
{
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state,
                                reinterpret_cast<const unsigned char *>(m_secret.constData()),
                                size_t(m_secret.size()));
    crypto_auth_hmacsha256_update(&state,
                                  reinterpret_cast<const unsigned char *>(signingInput.constData()),
                                  quint64(signingInput.size()));
    crypto_auth_hmacsha256_final(&state, mac);
    return encode(QByteArray(reinterpret_cast<const char *>(mac), sizeof mac));
}

QByteArray TokenSigner::sign(const QJsonObject &claims) const
{
    Q_ASSERT(!m_secret.isEmpty());
    QByteArray token = encode(QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})"));
    token += '.';
    token += encode(QJsonDocument(claims).toJson(QJsonDocument::Compact));
    // The signature is computed before anything is appended, so it covers header.payload without
    // the second dot.
    token += '.' + signature(token);
    return token;
}

std::optional<QJsonObject> TokenSigner::verify(const QByteArray &token) const
{
    // An HMAC with an empty key can be computed by anyone, so nothing verifies until open() has
    // succeeded.
    if (m_secret.isEmpty())
        return std::nullopt;
    const qsizetype firstDot = token.indexOf('.');
    const qsizetype lastDot = token.lastIndexOf('.');
    // Exactly two dots and a non-empty header: "a.b.c" has them at 1 and 3 and passes, "a.b" has
    // one dot, and in "a.b.c.d" the second dot is not the last.
    if (firstDot <= 0 || lastDot == firstDot || token.indexOf('.', firstDot + 1) != lastDot)
        return std::nullopt;
    const QByteArray signingInput = token.left(lastDot);
    // Compared as text rather than as decoded bytes: base64 has several spellings of the same
    // bytes, and a token must be refused when any character of it was changed.
    const QByteArray given = token.mid(lastDot + 1);
    const QByteArray expected = signature(signingInput);
    // The sizes must match first, because the comparison reads expected.size() bytes from both: 43
    // characters for a 32-byte MAC. sodium_memcmp takes the same time wherever the first
    // difference lies, so timing does not reveal how much of a guess was right.
    if (given.size() != expected.size() ||
        sodium_memcmp(given.constData(), expected.constData(), size_t(expected.size())) != 0) {
        return std::nullopt;
    }
    // The JSON is parsed only after the signature has matched, so text from strangers does not
    // reach the parser.
    const auto header = decodeObject(token.left(firstDot));
    if (!header || header->value(QStringLiteral("alg")).toString() != QLatin1String("HS256"))
        return std::nullopt;
    return decodeObject(token.mid(firstDot + 1, lastDot - firstDot - 1));
}
