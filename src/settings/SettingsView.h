#pragma once

#include <QWidget>

#include <functional>

namespace qorvel {

class ConnectivityService;
class CreditPurchasePresentation;
class QorvelAuthService;
class QorvelCloudService;
class QorvelPaymentService;
class QorvelUpdater;
class UserDefaults;

// The settings window's root view. Until the full settings exist it holds the switches the shell
// depends on (tray icon, taskbar, automatic correction) and the way back to onboarding.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(ConnectivityService &connectivityService, QorvelCloudService &cloudService,
                 QorvelAuthService &authService, QorvelPaymentService &paymentService,
                 CreditPurchasePresentation &purchasePresentation, QorvelUpdater &updater, UserDefaults &defaults,
                 std::function<void()> restartOnboarding, QWidget *parent = nullptr);

protected:
    void showEvent(QShowEvent *event) override;

private:
    QorvelUpdater &m_updater;
    QWidget *m_creditPurchaseView = nullptr;
};

} // namespace qorvel
