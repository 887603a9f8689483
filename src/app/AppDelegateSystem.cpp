#include "shell/AppDelegate.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelUpdater.h"
#include "latency/VPSLatencyMetrics.h"
#include "onboarding/OnboardingView.h"
#include "platform/InputPermission.h"
#include "platform/KeyboardLayout.h"
#include "platform/Pasteboard.h"
#include "platform/SecureInput.h"
#include "checkout/CreditPurchasePresentation.h"
#include "settings/MenuBarView.h"
#include "checkout/QorvelPaymentService.h"
#include "settings/SettingsView.h"
#include "shell/EarlySplashController.h"
#include "shell/EarlySplashStartupSplash.h"
#include "shell/StartupLoadingView.h"
#include "shell/TrayStatusItem.h"
#include "shell/XdgDefaultUrlHandler.h"

namespace qorvel {

// Kept apart from the delegate so that tests, which inject every collaborator, never link the system's.
AppDelegate::Dependencies AppDelegate::Dependencies::system()
{
    static EarlySplashStartupSplash splash(EarlySplashController::shared());
    AppDelegate::Views views{
        [](std::function<void()> openPreferences, std::function<void()> openCreditPacks) -> QWidget * {
            MenuBarView::Hooks hooks{
                [] { return QorvelCloudService::shared().isConfigured(); },
                [](bool force) { QorvelCloudService::shared().synchronizeCloudState(force); },
            };
            return new MenuBarView(QorvelCloudService::shared(), ConnectivityService::shared(),
                                   QorvelAuthService::shared(), UserDefaults::shared(), InputPermission::system(),
                                   std::move(hooks), std::move(openPreferences), std::move(openCreditPacks));
        },
        [](std::function<void()> restartOnboarding) -> QWidget * {
            return new SettingsView(ConnectivityService::shared(), QorvelCloudService::shared(),
                                    QorvelAuthService::shared(), QorvelPaymentService::shared(),
                                    CreditPurchasePresentation::shared(), QorvelUpdater::shared(),
                                    SettingsEnvironment::system(), std::move(restartOnboarding));
        },
        [](bool canCancel, std::function<void()> onComplete, std::function<void()> onCancel) -> QWidget * {
            return new OnboardingView(OnboardingEnvironment::system(), canCancel, std::move(onComplete),
                                      std::move(onCancel));
        },
        [](std::function<void()> dismiss) -> QWidget * {
            return new StartupLoadingView(QorvelCloudService::shared(), QorvelAuthService::shared(), std::move(dismiss),
                                          InputPermission::system(), Sleeper::system());
        },
    };
    return Dependencies{
        .defaults = UserDefaults::shared(),
        .permission = InputPermission::system(),
        .keyboardLayout = KeyboardLayout::system(),
        .secureInput = SecureInput::system(),
        .splash = splash,
        .sleeper = Sleeper::system(),
        .updater = QorvelUpdater::shared(),
        .connectivity = ConnectivityService::shared(),
        .purchasePresentation = CreditPurchasePresentation::shared(),
        .emailConfirmation = QorvelEmailConfirmationNotification::shared(),
        .bundle = MainBundle::shared(),
        .cloudService = []() -> QorvelCloudService & { return QorvelCloudService::shared(); },
        .authService = []() -> QorvelAuthService & { return QorvelAuthService::shared(); },
        .synchronizeCloudState = [](QorvelCloudService &cloud, bool force) { cloud.synchronizeCloudState(force); },
        .handleOAuthCallback = [](const QUrl &url) { return QorvelOAuthPresenter::shared().handleCallback(url); },
        .setDefaultURLHandler =
            [](const QString &scheme, std::function<void(std::optional<QString>)> completion) {
                const QString desktopFileID
                    = QorvelAppEnvironment::current().bundleIdentifier + QStringLiteral(".desktop");
                XdgDefaultUrlHandler::setDefault(desktopFileID, scheme, std::move(completion));
            },
        .makeStatusItem = []() -> std::unique_ptr<StatusItem> { return std::make_unique<TrayStatusItem>(); },
        .makeCorrectionService =
            [](QorvelCloudService &cloud, std::function<void(CorrectionStatus)> onStatusChange) {
                return std::make_unique<GlobalCorrectionService>(cloud, nullptr, nullptr, std::move(onStatusChange),
                                                                 GlobalCorrectionService::Dependencies::system());
            },
        .record =
            [](QorvelDiagnosticEvent event, const std::optional<QorvelDiagnosticDetails> &details) {
                QorvelDiagnostics::shared().record(event, std::nullopt, details);
            },
        .configuration = [] { return QorvelAppEnvironment::current(); },
        .views = std::move(views),
        .handOverClipboard = [] { return Pasteboard::system().handOverOnExit(); },
    };
}

} // namespace qorvel
