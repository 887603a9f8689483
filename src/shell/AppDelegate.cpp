#include "shell/AppDelegate.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationLink.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "capture/InputControlPermissions.h"
#include "capture/KeyboardLayoutDiagnostics.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/Preferences.h"
#include "core/Sleeper.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "foundation/QorvelUpdater.h"
#include "model/CorrectionEngineMode.h"
#include "onboarding/QorvelOnboardingState.h"
#include "platform/InputPermission.h"
#include "checkout/CreditPurchasePresentation.h"
#include "shell/ApplicationInstanceChannel.h"
#include "shell/EarlySplashTiming.h"
#include "shell/MenuBarPopover.h"
#include "shell/PopoverWindowTransition.h"
#include "shell/StartupSplash.h"
#include "shell/StatusIconPresentation.h"
#include "shell/StatusItem.h"

#include <QAction>
#include <QTimer>
#include <QWidget>

namespace qorvel {

AppDelegate::AppDelegate(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_deps(std::move(dependencies)), m_connectivityService(m_deps.connectivity)
{
    // The "Settings" command (Control-comma), reachable from every window of the application.
    m_settingsCommand = new QAction(QStringLiteral("Settings"), this);
    m_settingsCommand->setObjectName(QStringLiteral("settingsCommand"));
    m_settingsCommand->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    m_settingsCommand->setShortcutContext(Qt::ApplicationShortcut);
    connect(m_settingsCommand, &QAction::triggered, this, [this] { openPreferencesWindow(false); });
    m_windows = std::make_unique<AppWindows>(m_deps.defaults, m_settingsCommand, [this] {
        if (isOnboardingCompleted())
            resumeAfterOnboarding();
    });
}

AppDelegate::~AppDelegate()
{
    m_windows.reset();
    delete m_settingsTransition;
    delete m_popover;
}

// ---- Launch ----

void AppDelegate::applicationWillFinishLaunching(ApplicationInstanceChannel *urlEvents)
{
    m_urlEvents = urlEvents;
    if (urlEvents) {
        connect(urlEvents, &ApplicationInstanceChannel::urlReceived, this, &AppDelegate::handleOAuthCallback);
        connect(urlEvents, &ApplicationInstanceChannel::reopenRequested, this,
                [this] { applicationShouldHandleReopen(); });
    }
    registerAsOAuthCallbackHandler();
}

void AppDelegate::registerAsOAuthCallbackHandler()
{
    const auto types = m_deps.bundle.array(QStringLiteral("CFBundleURLTypes"));
    if (!types || types->isEmpty() || types->first().typeId() != QMetaType::QVariantMap)
        return;
    const QVariant schemes = types->first().toMap().value(QStringLiteral("CFBundleURLSchemes"));
    if (schemes.typeId() != QMetaType::QVariantList)
        return;
    const QVariantList list = schemes.toList();
    if (list.isEmpty() || list.first().typeId() != QMetaType::QString)
        return;
    const QString scheme = list.first().toString();
    if (scheme.isEmpty() || !m_deps.setDefaultURLHandler)
        return;
    m_deps.setDefaultURLHandler(scheme, [](std::optional<QString> error) {
        if (error)
            qWarning("Qorvel could not register its OAuth callback handler: %s", qUtf8Printable(*error));
    });
}

void AppDelegate::applicationDidFinishLaunching()
{
    QorvelDiagnosticDetails details;
    details.keyboardLayout = KeyboardLayoutDiagnostics::currentIdentifier(m_deps.keyboardLayout);
    details.accessibilityGranted = hasInputControlPermission();
    details.secureInput = KeyboardLayoutDiagnostics::isSecureInputActive(m_deps.secureInput);
    m_deps.record(QorvelDiagnosticEvent::appLaunched, details);

    CorrectionEngineMode::migrateStoredPreference(m_deps.defaults);
    m_cloudService = &m_deps.cloudService();
    m_authService = &m_deps.authService();
    m_isOnboardingPresented = !isOnboardingCompleted();

    observeConnectivity();
    observePreferences();
    observePermission();
    setupMenuBar();
    applyIconVisibility();

    if (!m_isOnboardingPresented) {
        synchronizeCloudIfNeeded(false);
        syncCorrectionMonitoring();
    }

    QPointer<AppDelegate> self(this);
    m_deps.splash.closeAfterMinimumDisplay(
        [self] {
            if (!self)
                return false;
            return EarlySplashReadiness::shouldShowReady(self->m_isOnboardingPresented,
                                                         self->m_authService->isSignedIn(),
                                                         self->m_cloudService->isConfigured(),
                                                         self->hasInputControlPermission());
        },
        [self] {
            if (!self)
                return;
            if (self->m_isOnboardingPresented)
                self->showOnboarding(false);
            else if (self->m_authService->isSignedIn())
                self->showLoadingWindow();
            else
                self->finishStartupWithoutLoadingWindow();
        });
    Q_EMIT didFinishLaunching();
}

void AppDelegate::applicationDidBecomeActive()
{
    if (m_cloudService && !m_isOnboardingPresented)
        syncCorrectionMonitoring();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_urlEvents) {
        disconnect(m_urlEvents, nullptr, this, nullptr);
        m_urlEvents->close();
    }
}

QCoro::Task<void> AppDelegate::applicationShouldTerminate()
{
    QPointer<AppDelegate> self(this);
    if (m_correctionService)
        co_await m_correctionService->finishForExit();
    if (self && m_deps.handOverClipboard)
        co_await m_deps.handOverClipboard();
}

bool AppDelegate::applicationShouldHandleReopen()
{
    if (m_windows->showOpenWindow(true))
        return true;
    // Without a system tray there is no popover to show: settings is the way in.
    if (AppIconVisibility::reopenShowsSettings(m_deps.defaults) || !m_statusItem || !m_statusItem->hasButton())
        openPreferencesWindow(false);
    else
        showMenuBarPopover();
    return true;
}

void AppDelegate::handleOAuthCallback(const QString &text)
{
    if (text.isEmpty())
        return;
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return;
    const QString expectedScheme = m_deps.configuration().linkScheme();
    if (QorvelEmailConfirmationLink::isExpectedCallback(url, expectedScheme)) {
        activatePreferredAccountWindow();
        m_deps.emailConfirmation.post();
        return;
    }
    if (m_deps.handleOAuthCallback && m_deps.handleOAuthCallback(url))
        activatePreferredAccountWindow();
}

// ---- Observation, cloud state and the monitoring gate ----

void AppDelegate::observeConnectivity()
{
    disconnect(m_connectivityConnection);
    auto deliver = [this](bool isOnline) {
        if (isOnline)
            synchronizeCloudIfNeeded(false);
    };
    // The current value too, on a following turn, as every later one.
    QTimer::singleShot(0, this, [this, deliver] { deliver(m_connectivityService.isOnline()); });
    m_connectivityConnection = connect(&m_connectivityService, &ConnectivityService::isOnlineChanged, this, deliver,
                                       Qt::QueuedConnection);
}

void AppDelegate::observePreferences()
{
    disconnect(m_preferencesConnection);
    m_preferencesConnection = connect(
        &m_deps.defaults, &UserDefaults::changed, this,
        [this] {
            applyIconVisibility();
            syncCorrectionMonitoring();
        },
        Qt::QueuedConnection);
}

void AppDelegate::observePermission()
{
    // The session's accessibility switch can change at any moment, with no window of ours becoming
    // active: monitoring follows each change the session announces.
    disconnect(m_permissionConnection);
    m_deps.permission.startWatching();
    m_permissionConnection = connect(&m_deps.permission, &InputPermission::changed, this,
                                     [this] { syncCorrectionMonitoring(); });
}

void AppDelegate::synchronizeCloudIfNeeded(bool force)
{
    if (!m_connectivityService.isOnline() || !m_cloudService)
        return;
    m_deps.synchronizeCloudState(*m_cloudService, force);
}

bool AppDelegate::autoCorrect() const
{
    return Preferences::autoCorrect.read(m_deps.defaults);
}

bool AppDelegate::isOnboardingCompleted() const
{
    return QorvelOnboardingState::isCompleted(m_deps.defaults);
}

bool AppDelegate::hasInputControlPermission() const
{
    return InputControlPermissions::areGranted(m_deps.permission);
}

bool AppDelegate::canWatchTriggerKey() const
{
    return InputPermission::allowsKeyWatching(m_deps.permission.blocker());
}

void AppDelegate::syncCorrectionMonitoring()
{
    if (m_isOnboardingPresented) {
        if (m_correctionService)
            m_correctionService->stopMonitoring();
        return;
    }
    toggleCorrection(autoCorrect());
}

void AppDelegate::toggleCorrection(bool enabled)
{
    // Also while only the accessibility switch is off: the engine then answers each press by saying
    // that the permission is missing, and corrects again as soon as the switch is back.
    if (!m_isOnboardingPresented && enabled && canWatchTriggerKey()) {
        if (m_correctionService)
            m_correctionService->startMonitoring();
        else
            startCorrectionMonitoring();
        return;
    }
    if (m_correctionService)
        m_correctionService->stopMonitoring();
}

void AppDelegate::startCorrectionMonitoring()
{
    if (!autoCorrect() || m_correctionService || !m_cloudService)
        return;
    QPointer<AppDelegate> self(this);
    m_correctionService = m_deps.makeCorrectionService(*m_cloudService, [self](CorrectionStatus status) {
        if (self)
            self->updateStatusIcon(status);
    });
    m_correctionService->startMonitoring();
}

// ---- Onboarding ----

void AppDelegate::showOnboarding(bool canCancel)
{
    m_isOnboardingPresented = true;
    if (m_correctionService)
        m_correctionService->stopMonitoring();
    m_windows->hideLoading();
    m_deps.splash.close();
    m_windows->setActivationPolicy(ActivationPolicy::regular);

    QPointer<AppDelegate> self(this);
    QWidget *view = m_deps.views.onboarding(
        canCancel,
        [self] {
            if (self)
                self->finishOnboarding();
        },
        [self] {
            if (self)
                self->cancelOnboarding();
        });
    m_windows->presentOnboarding(view, canCancel);
}

void AppDelegate::finishOnboarding()
{
    QorvelOnboardingState::markCompleted(m_deps.defaults);
    m_deps.updater.startAfterOnboarding();
    closeOnboardingAndResume();
}

void AppDelegate::cancelOnboarding()
{
    if (isOnboardingCompleted())
        closeOnboardingAndResume();
}

void AppDelegate::closeOnboardingAndResume()
{
    m_windows->closeOnboarding();
    resumeAfterOnboarding();
}

void AppDelegate::resumeAfterOnboarding()
{
    m_isOnboardingPresented = false;
    m_windows->setActivationPolicy(AppIconVisibility::restingActivationPolicy(m_deps.defaults));
    synchronizeCloudIfNeeded(true);
    syncCorrectionMonitoring();
}

void AppDelegate::restartOnboardingFromSettings()
{
    if (QWidget *settings = m_windows->settingsWindow())
        settings->close();
    // Once the settings window has finished closing.
    QPointer<AppDelegate> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->showOnboarding(true);
    });
}

// ---- Loading window and plain start ----

void AppDelegate::showLoadingWindow()
{
    if (!m_authService || !m_authService->isSignedIn()) {
        finishStartupWithoutLoadingWindow();
        return;
    }
    QPointer<AppDelegate> self(this);
    QWidget *view = m_deps.views.loading([self] {
        if (self)
            self->m_windows->dismissLoading();
    });
    m_deps.splash.close();
    m_windows->presentLoading(view);
}

void AppDelegate::finishStartupWithoutLoadingWindow()
{
    m_windows->dismissLoading();
    m_deps.splash.close();
    m_windows->restoreRestingActivationPolicyIfNeeded();
}

// ---- Tray icon and popover ----

void AppDelegate::setupMenuBar()
{
    // Set up whether or not a status area is there now: a panel that starts after the application
    // (launch at login) gets a complete icon when it appears.
    m_statusItem = m_deps.makeStatusItem();
    m_statusItem->setImage(StatusIconPresentation::restingImage(), QStringLiteral("Qorvel"));
    m_statusItem->setBadgeVisible(false);
    connect(m_statusItem.get(), &StatusItem::clicked, this, &AppDelegate::togglePopover);
    auto showVersion = [this](const QString &version) {
        m_statusItem->setBadgeVisible(!version.isEmpty());
        m_statusItem->setToolTip(StatusIconPresentation::toolTip(version, m_statusDescription));
    };
    showVersion(m_deps.updater.availableVersion());
    m_updateConnection = connect(&m_deps.updater, &QorvelUpdater::availableVersionChanged, this, showVersion);

    m_popover = new MenuBarPopover;
    m_settingsTransition = new PopoverWindowTransition(*m_popover);
    QPointer<AppDelegate> self(this);
    m_popover->setContent(m_deps.views.menuBar(
        [self] {
            if (self)
                self->openPreferencesWindow(false);
        },
        [self] {
            if (self)
                self->openCreditPacksWindow();
        }));
    m_popover->window()->addAction(m_settingsCommand);
}

void AppDelegate::updateStatusIcon(CorrectionStatus status)
{
    // Kept current without a status area too, for when one appears.
    if (!m_statusItem)
        return;
    if (m_statusResetWorkItem) {
        m_statusResetWorkItem->cancel();
        m_statusResetWorkItem.reset();
    }
    const StatusIconPresentation presentation = StatusIconPresentation::forStatus(status);
    m_statusItem->setImage(presentation.image, presentation.accessibleDescription);
    // Panels read an icon's tooltip aloud: it carries what the image shows.
    m_statusDescription = status == CorrectionStatus::idle ? QString() : presentation.accessibleDescription;
    m_statusItem->setToolTip(StatusIconPresentation::toolTip(m_deps.updater.availableVersion(), m_statusDescription));
    if (presentation.resetAfter)
        scheduleStatusReset(*presentation.resetAfter);
}

void AppDelegate::scheduleStatusReset(double delay)
{
    CancelToken token;
    m_statusResetWorkItem = token;
    resetStatusAfter(QPointer<AppDelegate>(this), m_deps.sleeper, delay, token);
}

QCoro::Task<void> AppDelegate::resetStatusAfter(QPointer<AppDelegate> self, Sleeper &sleeper, double delay,
                                                CancelToken token)
{
    const bool ranOut = co_await sleeper.sleepUnlessCancelled(delay, token);
    if (!ranOut || !self || token.isCancelled())
        co_return;
    self->updateStatusIcon(CorrectionStatus::idle);
}

void AppDelegate::togglePopover()
{
    if (!m_statusItem || !m_statusItem->hasButton())
        return;
    if (m_popover->isShown())
        m_popover->close();
    else
        m_popover->present(m_statusItem->anchorGeometry());
}

void AppDelegate::showMenuBarPopover()
{
    if (!m_statusItem || !m_statusItem->hasButton())
        return;
    if (!m_popover->isShown())
        m_popover->present(m_statusItem->anchorGeometry());
    m_popover->window()->activateWindow();
}

void AppDelegate::applyIconVisibility()
{
    if (!m_statusItem)
        return;
    const bool wanted = AppIconVisibility::showsMenuBarIcon(m_deps.defaults);
    if (m_statusItem->isVisible() != wanted) {
        if (!wanted && m_popover && m_popover->isShown())
            m_popover->close();
        m_statusItem->setVisible(wanted);
    }
    m_windows->restoreRestingActivationPolicyIfNeeded();
}

// ---- Windows ----

void AppDelegate::openPreferencesWindow(bool showCreditPacks)
{
    if (!m_cloudService || !m_authService || !m_settingsTransition)
        return;
    QPointer<AppDelegate> self(this);
    m_settingsTransition->presentAfterClosing([self, showCreditPacks] {
        if (self)
            self->presentPreferencesWindow(showCreditPacks);
    });
}

void AppDelegate::presentPreferencesWindow(bool showCreditPacks)
{
    m_windows->setActivationPolicy(ActivationPolicy::regular);
    if (showCreditPacks)
        m_deps.purchasePresentation.show();
    else
        m_deps.purchasePresentation.hide();
    QPointer<AppDelegate> self(this);
    m_windows->presentSettings([this, self] {
        return m_deps.views.settings([self] {
            if (self)
                self->restartOnboardingFromSettings();
        });
    });
}

void AppDelegate::activatePreferredAccountWindow()
{
    m_windows->showOpenWindow(false);
}

} // namespace qorvel
