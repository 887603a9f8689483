#include "platform/linux/LinuxInputPermission.h"
#include "platform/linux/LinuxAdapters.h"

#include "core/Logging.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace qorvel {

namespace {
const QString kBusService = QStringLiteral("org.a11y.Bus");
const QString kBusPath = QStringLiteral("/org/a11y/bus");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kStatusInterface = QStringLiteral("org.a11y.Status");
// Synchronous calls on the main thread: a stuck bus launcher must not freeze the interface long.
constexpr int kBusTimeoutMs = 1000;

const QLoggingCategory &logger() { return logCategory("Permissions"); }

struct SettingsProgram {
    const char *desktop; // an entry of XDG_CURRENT_DESKTOP, compared case-insensitively
    const char *program;
    QStringList arguments;
};

const std::vector<SettingsProgram> &settingsPrograms()
{
    static const std::vector<SettingsProgram> programs{
        {"GNOME", "gnome-control-center", {QStringLiteral("universal-access")}},
        {"Unity", "gnome-control-center", {QStringLiteral("universal-access")}},
        {"KDE", "systemsettings", {QStringLiteral("kcm_access")}},
        {"KDE", "systemsettings5", {QStringLiteral("kcm_access")}},
        {"XFCE", "xfce4-accessibility-settings", {}},
        {"MATE", "mate-at-properties", {}},
        {"X-Cinnamon", "cinnamon-settings", {QStringLiteral("accessibility")}},
    };
    return programs;
}
} // namespace

LinuxInputPermission::Environment LinuxInputPermission::processEnvironment()
{
    return Environment{qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"),
                       qEnvironmentVariable("DISPLAY"), qEnvironmentVariable("XDG_CURRENT_DESKTOP")};
}

LinuxInputPermission::LinuxInputPermission(QDBusConnection bus, std::function<Environment()> environment)
    : m_bus(std::move(bus)), m_environment(std::move(environment))
{
}

bool LinuxInputPermission::isWaylandSession(const Environment &environment)
{
    return environment.sessionType.trimmed().compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !environment.waylandDisplay.isEmpty();
}

std::optional<InputPermissionBlocker> LinuxInputPermission::displayBlocker(const QString &display)
{
    if (display.isEmpty())
        return InputPermissionBlocker::noDisplay;
    if (m_displaysWithExtensions.value(display))
        return std::nullopt;

    // An own short-lived connection: the extensions are a property of the server, not of Qt's link.
    Display *dpy = XOpenDisplay(display.toLocal8Bit().constData());
    if (!dpy)
        return InputPermissionBlocker::noDisplay;
    std::optional<InputPermissionBlocker> result;
    int opcode = 0, event = 0, error = 0;
    int major = 2, minor = 1;
    if (!XQueryExtension(dpy, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(dpy, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1)) {
        result = InputPermissionBlocker::missingInputExtension;
    } else {
        int testEvent = 0, testError = 0, testMajor = 0, testMinor = 0;
        if (!XTestQueryExtension(dpy, &testEvent, &testError, &testMajor, &testMinor))
            result = InputPermissionBlocker::missingTestExtension;
    }
    XCloseDisplay(dpy);
    if (!result)
        m_displaysWithExtensions.insert(display, true);
    return result;
}

std::optional<bool> LinuxInputPermission::accessibilityBusEnabled()
{
    if (!m_bus.isConnected())
        return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kPropertiesInterface,
                                                       QStringLiteral("GetAll"));
    call << kStatusInterface;
    const QDBusMessage reply = m_bus.call(call, QDBus::Block, kBusTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCInfo(logger()) << "Accessibility bus not reachable:" << reply.errorName();
        return std::nullopt;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(reply.arguments().constFirst());
    // Toolkits expose their widgets when either switch is on, so either one is enough.
    const QVariant enabled = properties.value(QStringLiteral("IsEnabled"));
    const QVariant screenReader = properties.value(QStringLiteral("ScreenReaderEnabled"));
    return (enabled.metaType() == QMetaType::fromType<bool>() && enabled.toBool())
        || (screenReader.metaType() == QMetaType::fromType<bool>() && screenReader.toBool());
}

InputPermissionBlocker LinuxInputPermission::blocker()
{
    const Environment environment = m_environment();
    if (isWaylandSession(environment))
        return InputPermissionBlocker::waylandSession;
    if (const auto blocked = displayBlocker(environment.display))
        return *blocked;
    const std::optional<bool> busEnabled = accessibilityBusEnabled();
    if (!busEnabled)
        return InputPermissionBlocker::accessibilityBusUnavailable;
    return *busEnabled ? InputPermissionBlocker::none : InputPermissionBlocker::accessibilityDisabled;
}

bool LinuxInputPermission::requestTrust()
{
    const InputPermissionBlocker before = blocker();
    // The switch is saved in the user's desktop settings, so it is only flipped where it is the one
    // thing missing; under Wayland or without the extensions it would change nothing for us.
    if (before == InputPermissionBlocker::accessibilityDisabled) {
        QDBusMessage call = QDBusMessage::createMethodCall(kBusService, kBusPath, kPropertiesInterface,
                                                           QStringLiteral("Set"));
        call << kStatusInterface << QStringLiteral("IsEnabled") << QVariant::fromValue(QDBusVariant(true));
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, kBusTimeoutMs);
        if (reply.type() != QDBusMessage::ReplyMessage)
            qCWarning(logger()) << "Could not turn the accessibility bus on:" << reply.errorName();
    }
    return before == InputPermissionBlocker::none;
}

void LinuxInputPermission::startWatching()
{
    if (m_watching || !m_bus.isConnected())
        return;
    m_watching = true;
    // The launcher announces every change of the switch, from a D-Bus Set as from the desktop's
    // setting, to every listener.
    if (!m_bus.connect(kBusService, kBusPath, kPropertiesInterface, QStringLiteral("PropertiesChanged"), this,
                       SLOT(statusPropertiesChanged(QString, QVariantMap, QStringList))))
        qCWarning(logger()) << "Cannot follow the accessibility switch:" << m_bus.lastError().name();
    auto *launcher = new QDBusServiceWatcher(kBusService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(launcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] { Q_EMIT changed(); });
}

void LinuxInputPermission::statusPropertiesChanged(const QString &interface, const QVariantMap &, const QStringList &)
{
    if (interface == kStatusInterface)
        Q_EMIT changed();
}

std::optional<LinuxInputPermission::Command>
LinuxInputPermission::accessibilitySettingsCommand(const QString &currentDesktop,
                                                   const std::function<QString(const QString &)> &findExecutable)
{
    const QStringList desktops = currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    for (const QString &desktop : desktops) {
        for (const SettingsProgram &entry : settingsPrograms()) {
            if (desktop.trimmed().compare(QLatin1String(entry.desktop), Qt::CaseInsensitive) != 0)
                continue;
            const QString path = findExecutable(QString::fromLatin1(entry.program));
            if (!path.isEmpty())
                return Command{path, entry.arguments};
        }
    }
    // Another desktop's settings program usually refuses to run outside its desktop.
    return std::nullopt;
}

std::optional<QString> LinuxInputPermission::readmePath(const QString &applicationDirectory)
{
    if (applicationDirectory.isEmpty())
        return std::nullopt;
    QDir dir(applicationDirectory);
    const QString installed = dir.absoluteFilePath(QStringLiteral("../share/doc/qorvel/README.md"));
    if (QFileInfo(installed).isFile())
        return QFileInfo(installed).canonicalFilePath();
    // A build tree sits inside the source tree, a few folders below the README.
    for (int level = 0; level < 5; ++level) {
        const QFileInfo candidate(dir.absoluteFilePath(QStringLiteral("README.md")));
        if (candidate.isFile())
            return candidate.canonicalFilePath();
        if (!dir.cdUp())
            break;
    }
    return std::nullopt;
}

bool LinuxInputPermission::openSettings()
{
    const InputPermissionBlocker current = blocker();
    // Only the accessibility switch can be changed in the desktop's settings; for anything else the
    // README says what the session needs.
    if (current == InputPermissionBlocker::none || current == InputPermissionBlocker::accessibilityDisabled) {
        const auto command = accessibilitySettingsCommand(
            m_environment().currentDesktop, [](const QString &name) { return QStandardPaths::findExecutable(name); });
        if (command && QProcess::startDetached(command->program, command->arguments))
            return true;
    }
    const auto readme = readmePath(QCoreApplication::applicationDirPath());
    if (!readme) {
        qCInfo(logger()) << "No accessibility settings or README to open";
        return false;
    }
    return QDesktopServices::openUrl(QUrl::fromLocalFile(*readme));
}

std::unique_ptr<InputPermission> makeLinuxInputPermission()
{
    return std::make_unique<LinuxInputPermission>();
}

} // namespace qorvel
