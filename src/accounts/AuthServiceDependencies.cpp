#include "accounts/AuthServiceDependencies.h"

#include "accounts/QorvelOAuthPresenter.h"
#include "core/Clock.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "platform/SecureRandom.h"

#include <QDateTime>

namespace qorvel {

double AuthServiceDependencies::wallTime() const
{
    return now ? now() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

double AuthServiceDependencies::uptimeNow() const
{
    return uptime ? uptime() : UptimeClock::system().now();
}

void AuthServiceDependencies::recordEvent(QorvelDiagnosticEvent event) const
{
    if (record)
        record(event);
}

QString AuthServiceDependencies::installation() const
{
    return installationID ? installationID() : QString();
}

QorvelOAuthPresenter &AuthServiceDependencies::oauthPresenter() const
{
    return presenter ? *presenter : QorvelOAuthPresenter::shared();
}

SecureRandom &AuthServiceDependencies::secureRandom() const
{
    return random ? *random : SecureRandom::system();
}

QString AuthServiceDependencies::googleCallbackScheme() const
{
    return isVPSBuild ? QorvelRuntimeConfiguration::vpsLinkScheme()
                      : QorvelRuntimeConfiguration::productionLinkScheme();
}

} // namespace qorvel
