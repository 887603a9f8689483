#include "settings/SettingsEnvironment.h"

#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "capture/PasteboardTypes.h"
#include "cloud/QorvelCloudService.h"
#include "core/Clock.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/LaunchAtLoginSettings.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "latency/VPSLatencyMetrics.h"
#include "platform/ApplicationEventMonitor.h"
#include "platform/InputPermission.h"
#include "platform/LoginItem.h"
#include "platform/Pasteboard.h"

#include <QFileDialog>
#include <QStandardPaths>

namespace qorvel {

SettingsEnvironment SettingsEnvironment::system()
{
    return SettingsEnvironment{
        .defaults = &UserDefaults::shared(),
        .configuration = [] { return QorvelAppEnvironment::current(); },
        .isCloudConfigured = [] { return QorvelCloudService::shared().isConfigured(); },
        .resaveCloudConfiguration =
            [] { QorvelCloudService::saveConfiguration(QorvelCloudService::endpoint(), UserDefaults::shared()); },
        .history = &QorvelCorrectionHistory::shared(),
        .latencyMetrics = &VPSLatencyMetrics::shared(),
        .events = &ApplicationEventMonitor::system(),
        .shortcutCapture = &CorrectionShortcutCapture::shared(),
        .uptime = &UptimeClock::system(),
        .sleeper = &Sleeper::system(),
        .permission = &InputPermission::system(),
        .makeLaunchAtLogin = [](QObject *parent) { return new LaunchAtLoginSettings(LoginItem::mainApp(), parent); },
        .synchronizeCloudState = [](bool force) { QorvelCloudService::shared().synchronizeCloudState(force); },
        .refreshAccount = [] { QorvelCloudService::shared().refreshAccount(); },
        .record = [](QorvelDiagnosticEvent event) { QorvelDiagnostics::shared().record(event); },
        .chooseExportPath = [](const QString &suggestedName) -> std::optional<QString> {
            // A free-standing dialog, plain text only, folders may be created in it.
            QFileDialog dialog(nullptr, QStringLiteral("Export Qorvel Logs"));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setMimeTypeFilters({QStringLiteral("text/plain")});
            dialog.setDefaultSuffix(QStringLiteral("txt"));
            dialog.setDirectory(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
            dialog.selectFile(suggestedName);
            if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                return std::nullopt;
            return dialog.selectedFiles().constFirst();
        },
        .exportDiagnostics = [](const QString &path) { return QorvelDiagnostics::shared().exportTo(path); },
        .suggestedExportFilename = [] { return QorvelDiagnostics::suggestedExportFilename(); },
        .supportEmail = MainBundle::shared().string(QStringLiteral("QorvelSupportEmail"))
                            .value_or(QStringLiteral("support@qorvel.app")),
        .emailConfirmation = &QorvelEmailConfirmationNotification::shared(),
        .oauthPresenter = &QorvelOAuthPresenter::shared(),
        .copyToClipboard = [](const QString &text) {
            Pasteboard &pasteboard = Pasteboard::system();
            pasteboard.clear();
            pasteboard.write({{PasteboardTypes::plainTextUtf8(), text.toUtf8()}});
            return pasteboard.ownData(PasteboardTypes::plainTextUtf8()) == text.toUtf8();
        },
    };
}

} // namespace qorvel
