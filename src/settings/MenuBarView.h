#pragma once

#include "settings/SettingsPresentation.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace qorvel {

class ConnectivityService;
class InputPermission;
class QorvelAuthService;
class QorvelCloudService;
class UserDefaults;

// The tray popover's content: the product name with the engine badge and the status pill, the
// stored correction speed, the balance or a sign-in prompt, a low-credit warning, and the footer with
// "Settings" and "Quit" (the application's only own way to end). It synchronises the cloud state
// when shown, when the network comes back and when someone signs in. Its status follows the input
// permission as the session announces its changes.
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    // `isCloudConfigured`: whether the correction endpoint resolves; `synchronizeCloudState` is
    // started and not awaited.
    struct Hooks {
        std::function<bool()> isCloudConfigured;
        std::function<void(bool force)> synchronizeCloudState;
    };

    MenuBarView(QorvelCloudService &cloudService, ConnectivityService &connectivityService,
                QorvelAuthService &authService, UserDefaults &defaults, InputPermission &permission, Hooks hooks,
                std::function<void()> openPreferences, std::function<void()> openCreditPacks,
                QWidget *parent = nullptr);

    MenuBarState state() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void synchronizeCloudIfNeeded(bool force);

    QorvelCloudService &m_cloudService;
    ConnectivityService &m_connectivityService;
    QorvelAuthService &m_authService;
    UserDefaults &m_defaults;
    InputPermission &m_permission;
    // As of the last read: reading it asks the session bus.
    bool m_isInputPermissionGranted = true;
    Hooks m_hooks;
    std::function<void()> m_openPreferences;
    std::function<void()> m_openCreditPacks;
    bool m_wasOnline = true;

    QWidget *m_badge;
    QLabel *m_badgeCloud;
    QWidget *m_pill;
    QLabel *m_pillDot;
    QLabel *m_pillText;
    QLabel *m_speedBolts;
    QLabel *m_speed;
    QPushButton *m_balanceRow;
    QLabel *m_balanceText;
    QLabel *m_balancePlus;
    QWidget *m_balanceSpinner;
    QPushButton *m_creditWarning;
};

} // namespace qorvel
