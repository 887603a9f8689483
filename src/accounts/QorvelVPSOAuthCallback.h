#pragma once

#include "foundation/QorvelVPSOAuth.h"

#include <QUrl>

#include <optional>

namespace qorvel {

// The test backend's sign-in rules that belong to accounts (the configured URLs live in foundation).
namespace QorvelVPSOAuth {

// The issuer whose tokens the test-backend build accepts ("QorvelVPSAuthIssuer").
std::optional<QUrl> issuer();

// The browser sign-in's callback: scheme exactly "qorvelvps", host exactly "auth", path exactly
// "/callback", without user, password, port or fragment; a query is allowed.
bool isExpectedCallback(const QUrl &url);

} // namespace QorvelVPSOAuth

} // namespace qorvel
