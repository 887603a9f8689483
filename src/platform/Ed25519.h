#pragma once

#include <QByteArray>

namespace qorvel::Ed25519 {

inline constexpr int publicKeySize = 32;
inline constexpr int signatureSize = 64;

// True only when `signature` is a valid Ed25519 signature of `message` by `publicKey` (raw 32 bytes).
// Keys and signatures of the wrong size are simply invalid.
bool isValidSignature(const QByteArray &publicKey, const QByteArray &message, const QByteArray &signature);

} // namespace qorvel::Ed25519
