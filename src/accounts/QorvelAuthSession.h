#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QByteArray>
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

    // The stored JSON object: keys are the field names; absent optionals are left out.
    QByteArray toJson() const;
    // A missing key and null are both absent; unknown keys are ignored; a missing required key or a
    // value of the wrong JSON type fails the whole record.
    static std::optional<QorvelAuthSession> fromJson(const QByteArray &json);

    // Due for renewal: the token expires within 90 s of `nowSeconds` (seconds since 1970). Exactly
    // 90 s is not yet due; an unknown expiry never is.
    bool shouldRefresh(double nowSeconds) const;
    static constexpr double refreshLeewaySeconds = 90;

    // The server session the access token belongs to, for the running build.
    std::optional<QString> sessionID() const;
    std::optional<QString> sessionID(const QorvelRuntimeConfiguration &configuration) const;

    // "<userId>:<sessionID>": kept correction results are reused only within one user's server
    // session. Absent when the token carries no readable session identifier.
    std::optional<QString> correctionResumeScope() const;
    std::optional<QString> correctionResumeScope(const QorvelRuntimeConfiguration &configuration) const;
};

} // namespace qorvel
