#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace qorvel::server {

// Small cryptographic helpers of the local service, all on OpenSSL.
namespace Crypto {

// Bytes from OpenSSL's generator; empty when it fails (callers refuse to go on without them).
QByteArray randomBytes(int count);
// A random token for a URL or a header: base64url without padding of `byteCount` random bytes.
QString randomToken(int byteCount = 32);
QByteArray base64Url(const QByteArray &data);
std::optional<QByteArray> fromBase64Url(const QByteArray &text);
// Hex SHA-256, the form in which bearer secrets (refresh and e-mail tokens) are stored.
QString sha256Hex(const QByteArray &data);
bool constantTimeEquals(const QByteArray &a, const QByteArray &b);

// "scrypt$<N>$<r>$<p>$<salt>$<hash>" with a random 16-byte salt; empty when the hash fails.
QString hashPassword(const QString &password);
bool verifyPassword(const QString &password, const QString &stored);

// JSON Web Tokens signed with HMAC-SHA-256.
QByteArray signJwt(const QJsonObject &claims, const QByteArray &key);
// The claims of a token with the header {"alg":"HS256"} and a valid signature, else nothing.
std::optional<QJsonObject> verifyJwt(const QByteArray &token, const QByteArray &key);

} // namespace Crypto

} // namespace qorvel::server
