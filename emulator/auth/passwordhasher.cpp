/*
 * Wraps libsodium's password hashing: both functions first make sure the library is initialised,
 * and report any failure as an empty hash or a false match.
 */
#include "passwordhasher.h"

#include <sodium.h>

namespace {

bool sodiumReady()
{
    // A local static is initialised once even when several workers arrive together; sodium_init()
    // returns 1, not an error, if the library was already initialised.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QByteArray PasswordHasher::hash(const QByteArray &password)
{
    if (!sodiumReady())
        return {};
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.constData(), quint64(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        return {}; // out of memory
    }
    return QByteArray(out);
}

bool PasswordHasher::verify(const QByteArray &storedHash, const QByteArray &password)
{
    // The stored string must fit libsodium's buffer, terminator included.
    if (!sodiumReady() || storedHash.isEmpty() || storedHash.size() >= crypto_pwhash_STRBYTES)
        return false;
    return crypto_pwhash_str_verify(storedHash.constData(), password.constData(),
                                    quint64(password.size())) == 0;
}
