#pragma once

#include "platform/InputPermission.h"

#include <QDBusConnection>
#include <QHash>
#include <QStringList>

#include <functional>
#include <optional>

namespace qorvel {

// The X11 adapter of the input permission. Granted = an X11 session (not Wayland) whose display is
// reachable and has XInput2 >= 2.1 and XTest, with the AT-SPI bus switched on (org.a11y.Status).
class LinuxInputPermission final : public InputPermission {
    Q_OBJECT
public:
    struct Environment {
        QString sessionType; // XDG_SESSION_TYPE
        QString waylandDisplay; // WAYLAND_DISPLAY
        QString display; // DISPLAY
        QString currentDesktop; // XDG_CURRENT_DESKTOP
    };
    static Environment processEnvironment();

    struct Command {
        QString program; // absolute path
        QStringList arguments;
        bool operator==(const Command &) const = default;
    };

    explicit LinuxInputPermission(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  std::function<Environment()> environment = processEnvironment);

    InputPermissionBlocker blocker() override;
    bool requestTrust() override;
    bool openSettings() override;
    // Listens to the bus launcher's PropertiesChanged of org.a11y.Status (it follows the GNOME
    // setting toolkit-accessibility too) and to the launcher's arrival and departure.
    void startWatching() override;

    static bool isWaylandSession(const Environment &environment);

    // The desktop's own accessibility settings program for XDG_CURRENT_DESKTOP, when installed.
    static std::optional<Command>
    accessibilitySettingsCommand(const QString &currentDesktop,
                                 const std::function<QString(const QString &)> &findExecutable);

    // README.md beside the program, in its share/doc folder, or in a folder above it (a build tree).
    static std::optional<QString> readmePath(const QString &applicationDirectory);

private Q_SLOTS:
    void statusPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);

private:
    std::optional<InputPermissionBlocker> displayBlocker(const QString &display);
    std::optional<bool> accessibilityBusEnabled();

    QDBusConnection m_bus;
    std::function<Environment()> m_environment;
    QHash<QString, bool> m_displaysWithExtensions; // only successful probes are kept
    bool m_watching = false;
};

} // namespace qorvel
