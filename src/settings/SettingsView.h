#pragma once

#include "platform/ApplicationEventMonitor.h"
#include "checkout/QorvelSettingsTab.h"
#include "settings/SettingsEnvironment.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QTabWidget;

namespace qorvel {

class ConnectivityService;
class CorrectionHistoryView;
class CreditPurchasePresentation;
class InputPermissionCoordinator;
class LaunchAtLoginSettings;
class QorvelAuthService;
class QorvelCloudService;
class QorvelPaymentService;
class QorvelUpdater;
class SettingsGeneralTab;

// The settings window's root view: the tabs, the update banner above them, and the window-level
// state. It keeps that state in step with the services when it is shown, when the session or the
// history changes and when the application becomes active, and decides when focus rings show.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(ConnectivityService &connectivityService, QorvelCloudService &cloudService,
                 QorvelAuthService &authService, QorvelPaymentService &paymentService,
                 CreditPurchasePresentation &purchasePresentation, QorvelUpdater &updater,
                 const SettingsEnvironment &environment, std::function<void()> restartOnboarding,
                 QWidget *parent = nullptr);
    ~SettingsView() override;

    QSize sizeHint() const override { return {620, 560}; }

    bool isKeyboardFocusVisible() const { return m_isKeyboardFocusVisible; }
    QTabWidget *tabs() const { return m_tabs; }
    QWidget *tab(QorvelSettingsTab tab) const;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void handleSession();
    void reloadHistory();
    void refreshBanner();
    void selectTab(QorvelSettingsTab tab);
    void startKeyboardFocusVisibilityMonitor();
    void stopKeyboardFocusVisibilityMonitor();
    void setKeyboardFocusVisible(bool visible);

    QorvelCloudService &m_cloudService;
    QorvelAuthService &m_authService;
    CreditPurchasePresentation &m_purchasePresentation;
    QorvelUpdater &m_updater;
    SettingsEnvironment m_environment;
    InputPermissionCoordinator *m_inputPermissions;
    LaunchAtLoginSettings *m_launchAtLogin;
    bool m_qorvelCloudConfigured = false;
    std::optional<ApplicationEventMonitor::Token> m_keyboardFocusVisibilityMonitor;
    bool m_isKeyboardFocusVisible = false;
    bool m_viewUpdateRequested = false;

    QWidget *m_banner;
    QLabel *m_bannerText;
    QPushButton *m_viewUpdate;
    QTabWidget *m_tabs;
    SettingsGeneralTab *m_general;
    CorrectionHistoryView *m_history;
    QList<QPair<QorvelSettingsTab, QWidget *>> m_tabPages;
};

} // namespace qorvel
