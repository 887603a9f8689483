#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace qorvel {

// Who started an authenticated action, so its result is applied only while the same user and
// server session are signed in (a renewed token of that session still counts).
struct AuthenticatedSessionOwner {
    QString userID;
    std::optional<QString> sessionID;
    QString accessToken;

    AuthenticatedSessionOwner(QString userID, QString accessToken);
    AuthenticatedSessionOwner(QString userID, QString accessToken, const QorvelRuntimeConfiguration &configuration);

    bool matches(const std::optional<QString> &userID, const std::optional<QString> &accessToken) const;
    bool matches(const std::optional<QString> &userID, const std::optional<QString> &accessToken,
                 const QorvelRuntimeConfiguration &configuration) const;
};

// A running cloud-state synchronisation, which a new request may join.
struct CloudStateSynchronizationRequest {
    QUuid id;
    QString authorization;
    bool force = false;

    bool operator==(const CloudStateSynchronizationRequest &) const = default;
    // Same header, and forced itself or the new request is not forced.
    bool covers(const QString &otherAuthorization, bool otherForce) const
    {
        return authorization == otherAuthorization && (force || !otherForce);
    }
};

} // namespace qorvel
