#pragma once

#include "core/CancelToken.h"
#include "correction/engine/CorrectionStatus.h"
#include "model/QorvelDiagnosticDetails.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "shell/AppIconVisibility.h"
#include "shell/AppWindows.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace qorvel {

class ApplicationInstanceChannel;
class ConnectivityService;
class CreditPurchasePresentation;
class GlobalCorrectionService;
class InputPermission;
class KeyboardLayout;
class MainBundle;
class MenuBarPopover;
class PopoverWindowTransition;
class QorvelAuthService;
class QorvelCloudService;
class QorvelEmailConfirmationNotification;
class QorvelUpdater;
class SecureInput;
class Sleeper;
class StartupSplash;
class StatusItem;
class UserDefaults;

// The application's life cycle: the start-up sequence and what follows the splash (onboarding, the
// loading window or nothing), the gate that runs correction monitoring, URLs of the application's
// schemes, and the tray icon with its popover. Its windows are AppWindows'.
// Main thread only.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    using CorrectionServiceFactory = std::function<std::unique_ptr<GlobalCorrectionService>(
        QorvelCloudService &cloudService, std::function<void(CorrectionStatus)> onStatusChange)>;

    // The root views hosted by the popover and the windows; each gets the actions it calls.
    struct Views {
        std::function<QWidget *(std::function<void()> openPreferences, std::function<void()> openCreditPacks)> menuBar;
        std::function<QWidget *(std::function<void()> restartOnboarding)> settings;
        std::function<QWidget *(bool canCancel, std::function<void()> onComplete, std::function<void()> onCancel)>
            onboarding;
        std::function<QWidget *(std::function<void()> dismiss)> loading;
    };

    struct Dependencies {
        UserDefaults &defaults;
        InputPermission &permission;
        KeyboardLayout &keyboardLayout;
        SecureInput &secureInput;
        StartupSplash &splash;
        // The status icon's return to idle waits on it.
        Sleeper &sleeper;
        QorvelUpdater &updater;
        ConnectivityService &connectivity;
        CreditPurchasePresentation &purchasePresentation;
        QorvelEmailConfirmationNotification &emailConfirmation;
        const MainBundle &bundle;
        // Taken when launching has finished.
        std::function<QorvelCloudService &()> cloudService;
        std::function<QorvelAuthService &()> authService;
        // Starts a synchronisation of the cloud state; its end is not awaited.
        std::function<void(QorvelCloudService &, bool force)> synchronizeCloudState;
        // The OAuth presenter: true when a waiting browser sign-in took the callback.
        std::function<bool(const QUrl &)> handleOAuthCallback;
        // Makes the application the default handler of `scheme`; `completion` gets an error text.
        std::function<void(const QString &scheme, std::function<void(std::optional<QString> error)> completion)>
            setDefaultURLHandler;
        std::function<std::unique_ptr<StatusItem>()> makeStatusItem;
        CorrectionServiceFactory makeCorrectionService;
        std::function<void(QorvelDiagnosticEvent, const std::optional<QorvelDiagnosticDetails> &)> record;
        std::function<QorvelRuntimeConfiguration()> configuration;
        Views views;
        // Hands the clipboard, while it holds what we put there, to the session's clipboard manager
        // before the application ends; none: nothing to hand over.
        std::function<QCoro::Task<bool>()> handOverClipboard = {};

        static Dependencies system();
    };

    explicit AppDelegate(Dependencies dependencies, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The platform's life-cycle events.
    void applicationWillFinishLaunching(ApplicationInstanceChannel *urlEvents);
    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void applicationWillTerminate();
    // Before the application ends (Quit, a termination signal, the session ending): a correction
    // under way stops at its next step and puts the user's clipboard back, which then goes to the
    // session's clipboard manager. Bounded: it ends within seconds whatever the others do.
    QCoro::Task<void> applicationShouldTerminate();
    bool applicationShouldHandleReopen();
    // A URL event: the text of a URL of the application's schemes.
    void handleOAuthCallback(const QString &text);

    void openPreferencesWindow(bool showCreditPacks);
    void openCreditPacksWindow() { openPreferencesWindow(true); }
    void restartOnboardingFromSettings();
    void updateStatusIcon(CorrectionStatus status);

    // Read by tests and the benchmark.
    bool isOnboardingPresented() const { return m_isOnboardingPresented; }
    ActivationPolicy activationPolicy() const { return m_windows->activationPolicy(); }
    GlobalCorrectionService *correctionService() const { return m_correctionService.get(); }
    StatusItem *statusItem() const { return m_statusItem.get(); }
    MenuBarPopover *popover() const { return m_popover; }
    QWidget *settingsWindow() const { return m_windows->settingsWindow(); }
    QWidget *onboardingWindow() const { return m_windows->onboardingWindow(); }
    QWidget *loadingWindow() const { return m_windows->loadingWindow(); }
    QAction *settingsCommand() const { return m_settingsCommand; }

Q_SIGNALS:
    // After the launch sequence has set up the tray icon and handed the splash its actions.
    void didFinishLaunching();

private:
    void registerAsOAuthCallbackHandler();
    void observeConnectivity();
    void observePreferences();
    void observePermission();
    void synchronizeCloudIfNeeded(bool force);
    void syncCorrectionMonitoring();
    void toggleCorrection(bool enabled);
    void startCorrectionMonitoring();
    bool hasInputControlPermission() const;
    bool canWatchTriggerKey() const;
    bool autoCorrect() const;
    bool isOnboardingCompleted() const;

    void showOnboarding(bool canCancel);
    void finishOnboarding();
    void cancelOnboarding();
    void closeOnboardingAndResume();
    void resumeAfterOnboarding();
    void showLoadingWindow();
    void finishStartupWithoutLoadingWindow();

    void setupMenuBar();
    void applyIconVisibility();
    void scheduleStatusReset(double delay);
    void togglePopover();
    void showMenuBarPopover();
    void presentPreferencesWindow(bool showCreditPacks);
    void activatePreferredAccountWindow();

    static QCoro::Task<void> resetStatusAfter(QPointer<AppDelegate> self, Sleeper &sleeper, double delay,
                                              CancelToken token);

    Dependencies m_deps;
    std::unique_ptr<StatusItem> m_statusItem;
    // What the status icon shows besides resting ("Processing...", "Corrected!", "Error"); empty at rest.
    QString m_statusDescription;
    MenuBarPopover *m_popover = nullptr;
    PopoverWindowTransition *m_settingsTransition = nullptr;
    std::unique_ptr<AppWindows> m_windows;
    std::unique_ptr<GlobalCorrectionService> m_correctionService;
    QorvelCloudService *m_cloudService = nullptr;
    QorvelAuthService *m_authService = nullptr;
    ConnectivityService &m_connectivityService;
    QMetaObject::Connection m_connectivityConnection;
    QMetaObject::Connection m_preferencesConnection;
    QMetaObject::Connection m_permissionConnection;
    QMetaObject::Connection m_updateConnection;
    std::optional<CancelToken> m_statusResetWorkItem;
    bool m_isOnboardingPresented = false;
    QPointer<ApplicationInstanceChannel> m_urlEvents;
    QAction *m_settingsCommand = nullptr;
};

} // namespace qorvel
