#pragma once

#include "foundation/QorvelRuntimeConfiguration.h"
#include "onboarding/OnboardingStep.h"

#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace qorvel {

class ApplicationEventMonitor;
class ConnectivityService;
class DisplayOptions;
class InputPermission;
class InputPermissionCoordinator;
class OnboardingAccountCard;
class OnboardingProgressRing;
class OnboardingShortcutDemoController;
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

class OnboardingPages;

// The onboarding window's root view: the flow, in compact metrics below 520 px of height.
class OnboardingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int compactHeightLimit = 520;

    OnboardingView(OnboardingEnvironment environment, bool canCancel, std::function<void()> onComplete,
                   std::function<void()> onCancel, QWidget *parent = nullptr);

    OnboardingPages *pages() const { return m_pages; }
    QSize sizeHint() const override { return {780, 620}; }
    static bool isCompact(int height) { return height < compactHeightLimit; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    OnboardingPages *m_pages;
};

// The flow: the current page under its heading, the footer with the ring and the navigation, and the
// state that lives across steps (typed account fields, update choices, the demonstration).
class OnboardingPages : public QWidget {
    Q_OBJECT
public:
    OnboardingPages(OnboardingEnvironment environment, bool canCancel, std::function<void()> onComplete,
                    std::function<void()> onCancel, QWidget *parent = nullptr);
    ~OnboardingPages() override;

    OnboardingStep step() const { return m_step; }
    bool isCompact() const { return m_compact; }
    void setCompact(bool compact);
    bool canContinue() const;
    QString forwardButtonTitle() const;
    void goForward();
    void goBack();
    // The forward button's action: on the last step it applies the update choices and completes.
    void forwardAction();

    OnboardingShortcutDemoController &shortcutDemo() const { return *m_shortcutDemo; }
    InputPermissionCoordinator &inputPermissions() const { return *m_inputPermissions; }
    QString authEmail() const { return m_authEmail; }
    QString authPassword() const { return m_authPassword; }
    bool checkUpdatesAutomatically() const { return m_checkUpdatesAutomatically; }
    bool installUpdatesAutomatically() const { return m_installUpdatesAutomatically; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setStep(OnboardingStep step);
    void rebuildPage();
    void refreshChrome();
    void updateShortcutMonitor(OnboardingStep step);
    void moveAccessibilityFocusToHeading();
    void applicationStateChanged(Qt::ApplicationState state);
    void authenticate(bool createAccount);
    void authenticateWithGoogle();
    bool holdAndDoubleTap() const;
    bool isPrototype() const;

    QWidget *newPage();
    QWidget *stepHeading(OnboardingStep step);
    QWidget *welcomeStep();
    QWidget *permissionsStep();
    QWidget *accountStep();
    QWidget *connectedAccountSummary(QWidget *parent);
    QWidget *modesStep();
    QWidget *shortcutStep();
    QWidget *selectionStep();
    QWidget *privacyStep();
    QWidget *readyStep();

    OnboardingEnvironment m_env;
    bool m_canCancel;
    std::function<void()> m_onComplete;
    std::function<void()> m_onCancel;
    bool m_compact = false;

    OnboardingShortcutDemoController *m_shortcutDemo;
    InputPermissionCoordinator *m_inputPermissions;
    OnboardingStep m_step = OnboardingStep::welcome;
    OnboardingAuthMode m_authMode = OnboardingAuthMode::createAccount;
    QString m_authEmail;
    QString m_authPassword;
    bool m_checkUpdatesAutomatically = true;
    bool m_installUpdatesAutomatically = false;

    QVBoxLayout *m_contentLayout;
    QPointer<QWidget> m_page;
    QPointer<OnboardingAccountCard> m_accountCard;
    QPointer<QLabel> m_headingTitle;
    OnboardingProgressRing *m_ring;
    QPushButton *m_back;
    QWidget *m_backPlaceholder;
    QPushButton *m_forward;
};

} // namespace qorvel
