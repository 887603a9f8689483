#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QString>

#include <optional>

namespace qorvel {

// The server-side session an access token belongs to, so that a renewed token of the same session
// still counts as that session. Only the payload is read: no signature, expiry or audience is
// checked, because the identifier only serves to recognise a session, never to trust one.
namespace AccessTokenSessionIdentity {

// With an issuer (the test backend's own sign-in): the "sid" claim of a token issued by exactly that
// issuer. Without: the "session_id" claim, which must be a UUID, in lower case. Never fails.
std::optional<QString> sessionID(const QString &accessToken, const std::optional<QString> &vpsIssuer);

// The same with the issuer rule of the given build: builds with the test backend's own sign-in check
// the issuer configured under "QorvelVPSAuthIssuer" and read nothing without a valid one.
std::optional<QString> sessionID(const QString &accessToken, const QorvelRuntimeConfiguration &configuration);

} // namespace AccessTokenSessionIdentity

} // namespace qorvel
