#include "onboarding/OnboardingEnvironment.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelUpdater.h"
#include "platform/ApplicationEventMonitor.h"
#include "platform/DisplayOptions.h"
#include "platform/InputPermission.h"

#include <QCoreApplication>

namespace qorvel {

OnboardingEnvironment OnboardingEnvironment::system()
{
    return OnboardingEnvironment{
        .authService = &QorvelAuthService::shared(),
        .connectivityService = &ConnectivityService::shared(),
        .cloudService = &QorvelCloudService::shared(),
        .updater = &QorvelUpdater::shared(),
        .defaults = &UserDefaults::shared(),
        .permission = &InputPermission::system(),
        .events = &ApplicationEventMonitor::system(),
        .uptime = &UptimeClock::system(),
        .sleeper = &Sleeper::system(),
        .displayOptions = &DisplayOptions::system(),
        .emailConfirmation = &QorvelEmailConfirmationNotification::shared(),
        .configuration = [] { return QorvelAppEnvironment::current(); },
        .hasCorrectionEndpoint = [] { return QorvelCloudService::endpointURL().has_value(); },
        .shortcutCapture = &CorrectionShortcutCapture::shared(),
        .oauthPresenter = &QorvelOAuthPresenter::shared(),
        .quit = [] { QCoreApplication::quit(); },
    };
}

} // namespace qorvel
