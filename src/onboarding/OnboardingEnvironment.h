#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"

#include <functional>

namespace qorvel {

class ApplicationEventMonitor;
class ConnectivityService;
class DisplayOptions;
class InputPermission;
class QorvelAuthService;
class QorvelCloudService;
class QorvelEmailConfirmationNotification;
class QorvelOAuthPresenter;
class QorvelUpdater;
class Sleeper;
class UptimeClock;
class UserDefaults;
struct CorrectionShortcutCapture;

// What the onboarding window reaches the services and the platform through; tests give fakes.
struct OnboardingEnvironment {
    QorvelAuthService *authService = nullptr;
    ConnectivityService *connectivityService = nullptr;
    QorvelCloudService *cloudService = nullptr;
    QorvelUpdater *updater = nullptr;
    UserDefaults *defaults = nullptr;
    InputPermission *permission = nullptr;
    ApplicationEventMonitor *events = nullptr;
    const UptimeClock *uptime = nullptr;
    Sleeper *sleeper = nullptr;
    DisplayOptions *displayOptions = nullptr;
    QorvelEmailConfirmationNotification *emailConfirmation = nullptr;
    // Read afresh wherever a page decides by the build.
    std::function<QorvelRuntimeConfiguration()> configuration;
    // Whether a correction endpoint is configured (the test-backend status line).
    std::function<bool()> hasCorrectionEndpoint;
    // The recording lock of the modes step's second-shortcut recorder.
    CorrectionShortcutCapture *shortcutCapture = nullptr;
    // The browser sign-in's own Cancel; none: no Cancel is offered while the browser is out.
    QorvelOAuthPresenter *oauthPresenter = nullptr;
    // Ends the application: the first-run window's way out.
    std::function<void()> quit;

    static OnboardingEnvironment system();
};

} // namespace qorvel
