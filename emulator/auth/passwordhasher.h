#pragma once

#include <QByteArray>

// Argon2id password hashes in libsodium's self-describing string form ("$argon2id$v=19$...").
// Each call takes tens of milliseconds and 64 MiB of memory, so callers on the server's thread
// should run it on a worker thread. Both functions are thread-safe.
class PasswordHasher final {
public:
    static QByteArray hash(const QByteArray &password); // empty on failure
    static bool verify(const QByteArray &storedHash, const QByteArray &password);
};
