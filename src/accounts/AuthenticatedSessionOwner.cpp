#include "accounts/AuthenticatedSessionOwner.h"

#include "accounts/AccessTokenSessionIdentity.h"
#include "foundation/QorvelAppEnvironment.h"

namespace qorvel {

AuthenticatedSessionOwner::AuthenticatedSessionOwner(QString userID, QString accessToken)
    : AuthenticatedSessionOwner(std::move(userID), std::move(accessToken), QorvelAppEnvironment::current())
{
}

AuthenticatedSessionOwner::AuthenticatedSessionOwner(QString userID, QString accessToken,
                                                     const QorvelRuntimeConfiguration &configuration)
    : userID(std::move(userID)), sessionID(AccessTokenSessionIdentity::sessionID(accessToken, configuration)),
      accessToken(std::move(accessToken))
{
}

bool AuthenticatedSessionOwner::matches(const std::optional<QString> &otherUserID,
                                        const std::optional<QString> &otherAccessToken) const
{
    return matches(otherUserID, otherAccessToken, QorvelAppEnvironment::current());
}

bool AuthenticatedSessionOwner::matches(const std::optional<QString> &otherUserID,
                                        const std::optional<QString> &otherAccessToken,
                                        const QorvelRuntimeConfiguration &configuration) const
{
    if (!otherUserID || *otherUserID != userID || !otherAccessToken)
        return false;
    if (sessionID) {
        const auto other = AccessTokenSessionIdentity::sessionID(*otherAccessToken, configuration);
        return other && *other == *sessionID;
    }
    return *otherAccessToken == accessToken;
}

} // namespace qorvel
