#pragma once

#include <QWidget>

#include <functional>

class QLabel;

namespace qorvel {

class ConnectivityService;
class QorvelAuthService;
class QorvelCloudService;
class UserDefaults;

// The tray popover's content: the product name, the stored correction speed, and the footer with
// "Settings" and "Quit" (the application's only own way to end).
class MenuBarView : public QWidget {
    Q_OBJECT
public:
    MenuBarView(QorvelCloudService &cloudService, ConnectivityService &connectivityService,
                QorvelAuthService &authService, UserDefaults &defaults, std::function<void()> openPreferences,
                std::function<void()> openCreditPacks, QWidget *parent = nullptr);

private:
    void refreshSpeed();

    UserDefaults &m_defaults;
    std::function<void()> m_openPreferences;
    std::function<void()> m_openCreditPacks;
    QLabel *m_speed;
};

} // namespace qorvel
