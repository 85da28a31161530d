/*
 * Creates and checks PBKDF2-HMAC-SHA256 password hashes in the text form
 * scheme$iterations$salt$hash. create draws a random 16-byte salt, derives a 32-byte hash and
 * joins the four parts. verify and isWellFormed both go through parse, which rejects the text
 * before any derivation runs if it has a wrong part count, another scheme, iterations outside 1 to
 * maxIterations, or a hash outside 16 to 64 bytes. verify then derives a candidate of the stored
 * hash's length with the stored salt and iterations, and compares the two in constant time.
 */
#include "runner/PasswordHash.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <optional>

namespace {
const QString scheme = QStringLiteral("pbkdf2-sha256");
constexpr int saltBytes = 16;
constexpr int hashBytes = 32;
// Bounds a forged hash cannot push the login check beyond.
constexpr int maxIterations = 10000000;
constexpr int minHashBytes = 16;
constexpr int maxHashBytes = 64;

struct ParsedHash {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

// Returns an empty array when OpenSSL reports failure, so callers treat empty as failure; on the
// verify path parse's 16-byte minimum keeps length above zero, so a valid result is never empty.
QByteArray derive(const QString& password, const QByteArray& salt, int iterations, int length)
{
    const QByteArray secret = password.toUtf8();
    QByteArray out(length, '\0');
    const int ok =
        PKCS5_PBKDF2_HMAC(secret.constData(), secret.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), length, reinterpret_cast<unsigned char*>(out.data()));
    return ok == 1 ? out : QByteArray();
}

std::optional<QByteArray> decodeBase64(const QString& text)
{
    const auto result = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // A decoding error and an empty result both count as malformed, so an empty salt or hash part
    // is rejected.
    if (!result || result.decoded.isEmpty())
        return std::nullopt;
    return result.decoded;
}

std::optional<ParsedHash> parse(const QString& encoded)
{
    // The split must give exactly four parts; an extra '$', as in "pbkdf2-sha256$1$a$b$c", gives
    // five and fails.
    const QStringList parts = encoded.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts[0] != scheme)
        return std::nullopt;
    bool numeric = false;
    ParsedHash parsed;
    // toInt reports non-digits and overflow through numeric; "310000" passes, while "0" and
    // "20000000" fail the range check.
    parsed.iterations = parts[1].toInt(&numeric);
    if (!numeric || parsed.iterations < 1 || parsed.iterations > maxIterations)
        return std::nullopt;
    const auto salt = decodeBase64(parts[2]);
    const auto hash = decodeBase64(parts[3]);
    // The hash length bounds cap the work verify does, since it derives as many bytes as the
    // stored hash holds; the salt is only required to be non-empty.
    if (!salt || !hash || hash->size() < minHashBytes || hash->size() > maxHashBytes)
        return std::nullopt;
    parsed.salt = *salt;
    parsed.hash = *hash;
    return parsed;
}
}  // namespace

QString PasswordHash::create(const QString& password, int iterations)
{
    // Uses the same bounds as parse, so every hash created here is one that verify accepts.
    if (iterations < 1 || iterations > maxIterations)
        return QString();
    QByteArray salt(saltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        return QString();
    const QByteArray hash = derive(password, salt, iterations, hashBytes);
    if (hash.isEmpty())
        return QString();
    // Example shape: pbkdf2-sha256$310000$ followed by 24 base64 characters for the 16-byte salt,
    // then $ and 44 characters for the 32-byte hash.
    return scheme + QLatin1Char('$') + QString::number(iterations) + QLatin1Char('$') +
           QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(hash.toBase64());
}

bool PasswordHash::verify(const QString& password, const QString& encoded)
{
    const std::optional<ParsedHash> parsed = parse(encoded);
    if (!parsed)
        return false;
    // Derives at the stored length, so hashes of any accepted length can be checked; a failed
    // derivation returns empty and fails the size check below.
    const QByteArray candidate = derive(password, parsed->salt, parsed->iterations, parsed->hash.size());
    if (candidate.size() != parsed->hash.size())
        return false;
    // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing reveals nothing about
    // how much of the candidate matched.
    return CRYPTO_memcmp(candidate.constData(), parsed->hash.constData(), static_cast<size_t>(candidate.size())) == 0;
}

bool PasswordHash::isWellFormed(const QString& encoded)
{
    return parse(encoded).has_value();
}

void PasswordHash::spendVerificationTime(const QString& password)
{
    // The fixed salt and default iterations match the work of verifying a hash made with default
    // settings; the derived bytes are discarded.
    static const QByteArray fixedSalt(saltBytes, 'x');
    derive(password, fixedSalt, defaultIterations, hashBytes);
}
