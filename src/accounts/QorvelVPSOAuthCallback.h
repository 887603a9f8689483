#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"
#include "foundation/QorvelVPSOAuth.h"

#include <QUrl>

#include <optional>

namespace qorvel {

// The test backend's sign-in rules that belong to accounts (the configured URLs live in foundation).
namespace QorvelVPSOAuth {

// The issuer whose tokens the test-backend build accepts ("QorvelVPSAuthIssuer").
std::optional<QUrl> issuer();

// The browser sign-in's callback: scheme exactly the VPS link scheme, host exactly "auth", path exactly
// "/callback", without user, password, port or fragment; a query is allowed.
bool isExpectedCallback(const QUrl &url);

inline const QString clientID = QStringLiteral("qorvelvps-native");
inline const QString redirectURI = QorvelRuntimeConfiguration::vpsLinkScheme() + QStringLiteral("://auth/callback");
inline const QString authorizationPathSuffix = QStringLiteral("/protocol/openid-connect/auth");

// The "code" of a callback that carries exactly one "state" equal to `state` (checked before any
// error, so an error with a wrong state is an invalid callback). Throws QorvelOAuthError:
// providerRejected for an "error" item, invalidCallback otherwise.
QString authorizationCode(const QUrl &url, const QString &state);

// Whether the sign-in page the backend proposes is the issuer's own authorization page, asked for
// this client, this attempt's state and challenge (further parameters allowed).
bool acceptsAuthorizationURL(const QUrl &url, const QUrl &issuer, const QString &state, const QString &challenge);

} // namespace QorvelVPSOAuth

} // namespace qorvel
