#pragma once

#include "correction/trigger/views/CorrectionShortcutEnvironment.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "foundation/QorvelRuntimeConfiguration.h"
#include "model/UserFacingErrorCatalog.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace qorvel {

class ApplicationEventMonitor;
class InputPermission;
class LaunchAtLoginSettings;
class QorvelEmailConfirmationNotification;
class QorvelOAuthPresenter;
class QorvelCorrectionHistory;
class VPSLatencyMetrics;
class Sleeper;
class UptimeClock;
class UserDefaults;

// What the settings views reach the platform and the rest of the application through, so that tests
// give them fakes and count what they start.
struct SettingsEnvironment {
    UserDefaults *defaults = nullptr;
    // Read afresh where the views decide by the build.
    std::function<QorvelRuntimeConfiguration()> configuration;
    // Whether the correction endpoint parses as a URL; the window re-saves it each time it shows.
    std::function<bool()> isCloudConfigured;
    std::function<void()> resaveCloudConfiguration;
    // None: the history tab shows an empty, switched-on history and changes nothing.
    QorvelCorrectionHistory *history = nullptr;
    // The latency dashboard's store, shown in test-backend builds.
    VPSLatencyMetrics *latencyMetrics = nullptr;
    ApplicationEventMonitor *events = nullptr;
    CorrectionShortcutCapture *shortcutCapture = nullptr;
    const UptimeClock *uptime = nullptr;
    Sleeper *sleeper = nullptr;
    InputPermission *permission = nullptr;
    // The window owns its own launch-at-login model.
    std::function<LaunchAtLoginSettings *(QObject *parent)> makeLaunchAtLogin;
    // Started and not awaited; the cloud service coalesces them.
    std::function<void(bool force)> synchronizeCloudState;
    std::function<void()> refreshAccount;
    std::function<void(QorvelDiagnosticEvent)> record;
    // The save dialog of the log export: the chosen path, none when dismissed.
    std::function<std::optional<QString>(const QString &suggestedName)> chooseExportPath;
    std::function<std::optional<UserFacingErrorCatalog::DiagnosticsFailure>(const QString &path)> exportDiagnostics;
    std::function<QString()> suggestedExportFilename;
    QString supportEmail;
    // The confirmation link's arrival; none: the account section does not listen.
    QorvelEmailConfirmationNotification *emailConfirmation = nullptr;
    // The browser flow's own Cancel; none: no Cancel is offered while the browser is out.
    QorvelOAuthPresenter *oauthPresenter = nullptr;
    // False when the clipboard refused the text.
    std::function<bool(const QString &)> copyToClipboard;

    // What the shortcut controls take of it.
    CorrectionShortcutEnvironment shortcuts() const { return {defaults, events, shortcutCapture, uptime, sleeper}; }

    // The running application's.
    static SettingsEnvironment system();
};

} // namespace qorvel
