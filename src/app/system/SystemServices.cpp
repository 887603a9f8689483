#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "capture/ChromeAccessibilityReadiness.h"
#include "checkout/CreditPurchasePresentation.h"
#include "cloud/ConnectivityService.h"
#include "core/Clock.h"
#include "core/MainBundle.h"
#include "core/Paths.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "correction/toast/CorrectionToastController.h"
#include "correction/toast/CorrectionToastScreens.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelUpdater.h"
#include "foundation/SparkleAppcastFeed.h"
#include "latency/VPSLatencyMetrics.h"
#include "platform/Accessibility.h"
#include "platform/Aead.h"
#include "platform/Announcer.h"
#include "platform/DisplayOptions.h"
#include "platform/Reachability.h"
#include "platform/SecretStore.h"
#include "platform/SecureRandom.h"
#include "platform/UrlOpener.h"
#include "platform/Workspace.h"
#include "shell/EarlySplashController.h"

#include <QCoreApplication>

namespace qorvel {

// The process-wide services of the running build, each made on first use from the real system
// objects.

EarlySplashController &EarlySplashController::shared()
{
    static EarlySplashController *instance =
        new EarlySplashController(UptimeClock::system(), Sleeper::system(), DisplayOptions::system());
    return *instance;
}

CreditPurchasePresentation &CreditPurchasePresentation::shared()
{
    static CreditPurchasePresentation instance;
    return instance;
}

ChromeAccessibilityReadiness &ChromeAccessibilityReadiness::shared()
{
    static ChromeAccessibilityReadiness readiness(Accessibility::system(), Workspace::system(),
                                                  UptimeClock::system(), Sleeper::system(),
                                                  UserDefaults::shared());
    return readiness;
}

QorvelCorrectionHistory &QorvelCorrectionHistory::shared()
{
    static QorvelCorrectionHistory *history = [] {
        const QorvelRuntimeConfiguration configuration = QorvelAppEnvironment::current();
        return new QorvelCorrectionHistory(
            UserDefaults::shared(), SecretStore::system(), Aead::system(), SecureRandom::system(),
            WallClock::system(), applicationSupportDirectory(configuration.applicationSupportDirectoryName()),
            configuration.localHistoryKeychainService());
    }();
    return *history;
}

CorrectionShortcutCapture &CorrectionShortcutCapture::shared()
{
    static CorrectionShortcutCapture capture;
    return capture;
}

CorrectionToastScreens &CorrectionToastScreens::system()
{
    static const std::unique_ptr<CorrectionToastScreens> screens = makeQtToastScreens();
    return *screens;
}

CorrectionToastController &CorrectionToastController::shared()
{
    static auto *controller
        = new CorrectionToastController(Sleeper::system(), UptimeClock::system(), UserDefaults::shared(),
                                        DisplayOptions::system(), Announcer::system(), CorrectionToastScreens::system());
    return *controller;
}

QorvelDiagnostics &QorvelDiagnostics::shared()
{
    // Deliberately leaked: a destructor would drain the queue during static destruction, when the
    // objects its appends use (regular expressions, categories, the bundle) may already be gone.
    static QorvelDiagnostics *diagnostics = new QorvelDiagnostics(
        &QorvelDiagnostics::makeDefaultStore, WallClock::system(), QorvelAppEnvironment::current().diagnosticsQueueLabel());
    return *diagnostics;
}

QorvelUpdater &QorvelUpdater::shared()
{
    // Owned by the application object, so its network access ends before Qt does.
    static QorvelUpdater *updater = new QorvelUpdater(
        QorvelUpdater::Collaborators{QorvelAppEnvironment::current(), &MainBundle::shared(), &UserDefaults::shared(),
                                     [](const QUrl &feedURL, const QString &publicKey) {
                                         return std::make_shared<SparkleAppcastFeed>(feedURL, publicKey);
                                     },
                                     &UrlOpener::system(), &WallClock::system(), &Sleeper::system(),
                                     [](QorvelDiagnosticEvent event) { QorvelDiagnostics::shared().record(event); }},
        QCoreApplication::instance());
    return *updater;
}

ConnectivityService &ConnectivityService::shared()
{
    static ConnectivityService *instance = new ConnectivityService(Reachability::system());
    return *instance;
}

QorvelAuthSessionStore &QorvelAuthSessionStore::shared()
{
    static QorvelAuthSessionStore store(SecretStore::system(), UserDefaults::shared(),
                                        keychainService(MainBundle::shared()),
                                        sessionKey(QorvelAppEnvironment::current()));
    return store;
}

QorvelEmailConfirmationNotification &QorvelEmailConfirmationNotification::shared()
{
    static QorvelEmailConfirmationNotification instance;
    return instance;
}

QorvelOAuthPresenter::Dependencies QorvelOAuthPresenter::Dependencies::system()
{
    Dependencies dependencies;
    dependencies.browser = &UrlOpener::system();
    dependencies.sleeper = &Sleeper::system();
    dependencies.returnWindow = [] { return visibleApplicationWindow(); };
    dependencies.configuration = [] { return QorvelAppEnvironment::current(); };
    return dependencies;
}

QorvelOAuthPresenter &QorvelOAuthPresenter::shared()
{
    static QorvelOAuthPresenter *instance = new QorvelOAuthPresenter(QorvelOAuthPresenter::Dependencies::system());
    return *instance;
}

VPSLatencyMetrics &VPSLatencyMetrics::shared()
{
    static VPSLatencyMetrics *instance =
        new VPSLatencyMetrics([] { return QorvelAppEnvironment::current().isVPSBuild(); }, WallClock::system());
    return *instance;
}

} // namespace qorvel
