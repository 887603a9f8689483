#pragma once

#include "FakeApplicationEventMonitor.h"
#include "FakeDisplayOptions.h"
#include "FakeInputPermission.h"
#include "FakeReachability.h"
#include "VirtualTime.h"

#include "accounts/QorvelAuthService.h"

#include "accounts/QorvelEmailConfirmationNotification.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingView.h"
#include "fakes/InertCloud.h"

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
    int quits = 0;

    // The updater never checks in a test build: its sleeper never runs.
    VirtualTime updaterTime;
    explicit OnboardingFixture(bool accessibilityGranted) : permission(accessibilityGranted)
    {
        updater = std::make_unique<QorvelUpdater>(QorvelUpdater::Collaborators{
            QorvelRuntimeConfiguration{.bundleIdentifier = QStringLiteral("com.qorvel.app"),
                                       .buildChannel = QStringLiteral("test")},
            &bundle, &defaults, {}, nullptr, nullptr, &updaterTime, {}});
    }

    OnboardingEnvironment environment(QorvelAuthService &auth, QorvelCloudService &cloud,
                                      ApplicationEventMonitor &events, const UptimeClock &uptime, Sleeper &sleeper)
    {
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
            .shortcutCapture = &capture,
            .quit = [this] { ++quits; },
        };
    }
};

class ScriptedCloud : public QorvelCloudService {
public:
    ScriptedCloud() : QorvelCloudService(test::inertCloudDependencies()) {}
    using QorvelCloudService::setAccount;
    using QorvelCloudService::setLoadingError;
};

inline QorvelAuthSession onboardingSessionFor(const QString &email)
{
    QorvelAuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = 4102444800;
    session.userId = QStringLiteral("user-1");
    session.userEmail = email;
    return session;
}

// An onboarding window over fakes, signed in from its start when asked, counting completions and
// cancellations.
struct OnboardingViewFixture : OnboardingFixture {
    FakeApplicationEventMonitor events;
    VirtualTime time;
    std::unique_ptr<QorvelAuthService> auth;
    ScriptedCloud cloud;
    int completed = 0, cancelled = 0;

    explicit OnboardingViewFixture(bool signedIn = false) : OnboardingFixture(false)
    {
        QorvelAuthService::Dependencies dependencies;
        if (signedIn)
            dependencies.loadSession = [] {
                return std::optional(onboardingSessionFor(QStringLiteral("ana@example.com")));
            };
        dependencies.storeSession = [](const QByteArray &) { return true; };
        dependencies.deleteSession = [] { return true; };
        auth = std::make_unique<QorvelAuthService>(dependencies);
    }

    std::unique_ptr<OnboardingView> view(bool canCancel = false)
    {
        return std::make_unique<OnboardingView>(environment(*auth, cloud, events, time, time), canCancel,
                                                [this] { ++completed; }, [this] { ++cancelled; });
    }
};

} // namespace qorvel::test
