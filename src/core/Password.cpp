#include "core/Password.h"

#include "core/Engine.h"

#include <sodium.h>

#include <mutex>

namespace vx {

namespace {

// OWASP asks for at least 19 MiB and 2 passes for argon2id; the interactive limits give 64 MiB, 2 passes.
constexpr unsigned long long kOpsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t kMemLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;
static_assert(kOpsLimit >= 2 && kMemLimit >= 19u * 1024u * 1024u);

const QString kPrefix = QStringLiteral(crypto_pwhash_argon2id_STRPREFIX);

void ensureSodium()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (sodium_init() < 0)
            throw DbError(QStringLiteral("无法初始化密码库 libsodium"));
    });
}

// Wipes the UTF-8 copy of a password when it goes out of scope, so it does not linger on the heap.
struct SecretBytes
{
    explicit SecretBytes(const QString& s) : bytes(s.toUtf8()) {}
    ~SecretBytes() { sodium_memzero(bytes.data(), size_t(bytes.size())); }
    SecretBytes(const SecretBytes&) = delete; // a copy would outlive the wipe
    SecretBytes& operator=(const SecretBytes&) = delete;
    QByteArray bytes;
};

} // namespace

QString hashPassword(const QString& plain)
{
    ensureSodium();
    SecretBytes pw(plain);
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, pw.bytes.constData(), quint64(pw.bytes.size()), kOpsLimit, kMemLimit,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw DbError(QStringLiteral("无法计算密码散列 (内存不足)"));
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString& plain, const QString& stored)
{
    if (!isPasswordHash(stored))
        return false;
    ensureSodium();
    const QByteArray hash = stored.toLatin1();
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    SecretBytes pw(plain);
    return crypto_pwhash_str_verify(hash.constData(), pw.bytes.constData(), quint64(pw.bytes.size())) == 0;
}

bool isPasswordHash(const QString& stored)
{
    return stored.startsWith(kPrefix);
}

QString generatePassword()
{
    ensureSodium();
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    constexpr quint32 size = sizeof(alphabet) - 1;
    QString out;
    out.reserve(16);
    for (int i = 0; i < 16; ++i)
        out += QLatin1Char(alphabet[randombytes_uniform(size)]);
    return out;
}

} // namespace vx
