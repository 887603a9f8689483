#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QString>

#include <optional>

namespace qorvel {

// What the authentication endpoint returned at the last sign-in or renewal: the only sign-in state
// that survives a restart.
struct QorvelAuthSession {
    QString accessToken;
    std::optional<QString> refreshToken;
    // Expiry of the access token in seconds since 1970 (UTC); absent when unknown.
    std::optional<double> expiresAt;
    QString userId;
    QString userEmail;
    // Only "google" means something of its own.
    std::optional<QString> signInProvider;

    bool operator==(const QorvelAuthSession &) const = default;

    // The server session the access token belongs to, for the running build.
    std::optional<QString> sessionID() const;
    std::optional<QString> sessionID(const QorvelRuntimeConfiguration &configuration) const;

    // "<userId>:<sessionID>": kept correction results are reused only within one user's server
    // session. Absent when the token carries no readable session identifier.
    std::optional<QString> correctionResumeScope() const;
    std::optional<QString> correctionResumeScope(const QorvelRuntimeConfiguration &configuration) const;
};

} // namespace qorvel
