#pragma once

#include "FakeDisplayOptions.h"
#include "FakeInputPermission.h"
#include "FakeReachability.h"

#include "accounts/QorvelEmailConfirmationNotification.h"
#include "cloud/ConnectivityService.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingView.h"

#include <memory>

namespace qorvel::test {

// What an onboarding window needs besides the account and cloud services, the key monitor and the
// clocks, which each test chooses: fakes, in-memory preferences, an updater of a test build.
struct OnboardingFixture {
    UserDefaults defaults;
    FakeInputPermission permission;
    FakeDisplayOptions display;
    FakeReachability reachability;
    ConnectivityService connectivity{reachability};
    CorrectionShortcutCapture capture;
    MainBundle bundle;
    QorvelEmailConfirmationNotification confirmation;
    QorvelRuntimeConfiguration configuration{.bundleIdentifier = QStringLiteral("com.qorvel.app"),
                                             .buildChannel = QStringLiteral("production")};
    std::unique_ptr<QorvelUpdater> updater;

    // The updater never checks in a test build: it gets the system's sleeper.
    explicit OnboardingFixture(bool accessibilityGranted) : permission(accessibilityGranted)
    {
        updater = std::make_unique<QorvelUpdater>(QorvelUpdater::Collaborators{
            QorvelRuntimeConfiguration{.bundleIdentifier = QStringLiteral("com.qorvel.app"),
                                       .buildChannel = QStringLiteral("test")},
            &bundle, &defaults, {}, nullptr, nullptr, &Sleeper::system(), {}});
    }

    OnboardingEnvironment environment(QorvelAuthService &auth, QorvelCloudService &cloud,
                                      ApplicationEventMonitor &events, const UptimeClock &uptime, Sleeper &sleeper)
    {
        SettingsEnvironment settings;
        settings.defaults = &defaults;
        settings.events = &events;
        settings.shortcutCapture = &capture;
        settings.uptime = &uptime;
        settings.sleeper = &sleeper;
        settings.permission = &permission;
        return OnboardingEnvironment{
            .authService = &auth,
            .connectivityService = &connectivity,
            .cloudService = &cloud,
            .updater = updater.get(),
            .defaults = &defaults,
            .permission = &permission,
            .events = &events,
            .uptime = &uptime,
            .sleeper = &sleeper,
            .displayOptions = &display,
            .emailConfirmation = &confirmation,
            .configuration = [this] { return configuration; },
            .hasCorrectionEndpoint = [] { return false; },
            .settings = settings,
        };
    }
};

} // namespace qorvel::test
