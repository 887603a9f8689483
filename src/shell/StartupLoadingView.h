#pragma once

#include "shell/StartupLoadingPresentation.h"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace qorvel {

class InputPermission;
class InputPermissionCoordinator;
class QorvelAuthService;
class QorvelCloudService;
class Sleeper;

// The small window shown after the splash to a signed-in user: whether the engine is usable and
// whether the Accessibility permission is granted, with the button that grants it. It closes itself
// (through `dismiss`) once both are in place, and at once when the user signs out.
class StartupLoadingView : public QWidget {
    Q_OBJECT
public:
    // Its width, and its height unless a reason or a larger face needs more.
    static constexpr QSize designSize{430, 305};
    static inline const QString permissionRequirement =
        QStringLiteral("Required to detect the shortcut, copy, and replace text");

    StartupLoadingView(QorvelCloudService &cloudService, QorvelAuthService &authService,
                       std::function<void()> dismiss, InputPermission &permission, Sleeper &sleeper,
                       QWidget *parent = nullptr);

    bool engineReady() const;
    bool inputPermissionsAllowed() const;
    StartupStatusState engineStatusState() const;
    InputPermissionCoordinator &inputPermissions() const { return *m_inputPermissions; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private Q_SLOTS:
    // The application became active again (for example after the user granted the permission in the
    // desktop's settings).
    void applicationBecameActive();

private:
    struct Row {
        QWidget *row = nullptr;
        QLabel *icon = nullptr;
        QLabel *title = nullptr;
        QLabel *detail = nullptr;
    };
    Row makeRow(const QString &name, const QString &title);
    void setRow(Row &row, const QString &detail, StartupStatusState state);
    void sessionChanged();
    void refresh();
    void dismissIfReady();
    void refreshPermissionsAndDismissIfReady();

    QorvelCloudService &m_cloudService;
    QorvelAuthService &m_authService;
    std::function<void()> m_dismiss;
    InputPermissionCoordinator *m_inputPermissions = nullptr;
    bool m_wasSignedIn = false;
    bool m_lastConfigured = false;

    Row m_engineRow;
    Row m_permissionRow;
    QPushButton *m_permissionAction = nullptr;
    QLabel *m_permissionReason = nullptr;
    QPushButton *m_footerButton = nullptr;
};

} // namespace qorvel
