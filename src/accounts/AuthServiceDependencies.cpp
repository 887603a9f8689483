#include "accounts/AuthServiceDependencies.h"

#include "accounts/QorvelOAuthError.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "foundation/QorvelRuntimeConfiguration.h"

namespace qorvel {

double AuthServiceDependencies::wallTime() const
{
    return now ? now() : 0.0;
}

double AuthServiceDependencies::uptimeNow() const
{
    return uptime ? uptime() : 0.0;
}

void AuthServiceDependencies::recordEvent(QorvelDiagnosticEvent event) const
{
    if (record)
        record(event);
}

void AuthServiceDependencies::forgetAccountTraces() const
{
    if (forgetAccount)
        forgetAccount();
}

QString AuthServiceDependencies::installation() const
{
    return installationID ? installationID() : QString();
}

QorvelOAuthPresenter &AuthServiceDependencies::oauthPresenter() const
{
    if (!presenter)
        throw QorvelOAuthError(QorvelOAuthError::Case::browserUnavailable);
    return *presenter;
}

SecureRandom &AuthServiceDependencies::secureRandom() const
{
    if (!random)
        throw QorvelOAuthError(QorvelOAuthError::Case::browserUnavailable);
    return *random;
}

QString AuthServiceDependencies::googleCallbackScheme() const
{
    return isVPSBuild ? QorvelRuntimeConfiguration::vpsLinkScheme()
                      : QorvelRuntimeConfiguration::productionLinkScheme();
}

} // namespace qorvel
