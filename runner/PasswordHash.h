// Salted, slow password hashes for the host's user accounts.
//
// Encoded form: "pbkdf2-sha256$<iterations>$<salt base64>$<hash base64>",
// PBKDF2-HMAC-SHA256 with a random 16-byte salt. Neither passwords nor hashes
// may ever reach a log line.
#pragma once

#include <QString>

namespace PasswordHash {

constexpr int defaultIterations = 310000;

// A new encoded hash of password; empty when the system could not supply
// random bytes or the derivation failed.
QString create(const QString& password, int iterations = defaultIterations);

// Whether password matches the encoded hash; false for a malformed hash.
// Compares in constant time.
bool verify(const QString& password, const QString& encoded);

// Whether encoded has the form that create produces.
bool isWellFormed(const QString& encoded);

// Spends about the time of one verify, so that an unknown user name cannot
// be told from a wrong password by timing.
void spendVerificationTime(const QString& password);

}  // namespace PasswordHash
