#pragma once

#include <QByteArray>
#include <QString>

namespace qorvel::server {

// Time-based one-time passwords (RFC 6238 over RFC 4226: HMAC-SHA-1, 30 s steps, six digits), the codes
// of an authenticator app.
namespace Totp {

constexpr int StepSeconds = 30;
constexpr int Digits = 6;

// The code for the step that holds `unixSeconds`; empty when the HMAC fails.
QString code(const QByteArray &secret, qint64 unixSeconds);
// Accepts the code of the current step or of one step either side (clock drift).
bool verify(const QByteArray &secret, const QString &code, qint64 unixSeconds);
// RFC 4648 base32 without padding, the form authenticator apps take a secret in.
QString base32(const QByteArray &bytes);
// "otpauth://totp/Qorvel:<account>?secret=...&issuer=Qorvel..."
QString provisioningUri(const QByteArray &secret, const QString &account);

} // namespace Totp

} // namespace qorvel::server
