#pragma once
// Account passwords: stored as salted argon2id hashes (libsodium), never as the typed text.

#include <QString>

namespace vx {

// A new argon2id hash of `plain` with a fresh random salt, in libsodium's "$argon2id$..." text form.
// Throws DbError when the hash cannot be made (out of memory).
QString hashPassword(const QString& plain);
// True when `plain` matches `stored`, a hash made by hashPassword(). A stored value that is not such a
// hash never verifies.
bool verifyPassword(const QString& plain, const QString& stored);
// True when `stored` has the form of an argon2id hash (as opposed to a password kept as plain text).
bool isPasswordHash(const QString& stored);
// A random password of 16 characters from an alphabet without look-alikes (no 0/O, 1/l/I).
QString generatePassword();

} // namespace vx
