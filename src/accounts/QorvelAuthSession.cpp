#include "accounts/QorvelAuthSession.h"

#include "accounts/AccessTokenSessionIdentity.h"
#include "foundation/QorvelAppEnvironment.h"

namespace qorvel {

std::optional<QString> QorvelAuthSession::sessionID() const
{
    return sessionID(QorvelAppEnvironment::current());
}

std::optional<QString> QorvelAuthSession::sessionID(const QorvelRuntimeConfiguration &configuration) const
{
    return AccessTokenSessionIdentity::sessionID(accessToken, configuration);
}

std::optional<QString> QorvelAuthSession::correctionResumeScope() const
{
    return correctionResumeScope(QorvelAppEnvironment::current());
}

std::optional<QString> QorvelAuthSession::correctionResumeScope(const QorvelRuntimeConfiguration &configuration) const
{
    const auto session = sessionID(configuration);
    if (!session)
        return std::nullopt;
    return userId + QLatin1Char(':') + *session;
}

} // namespace qorvel
