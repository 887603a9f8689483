#pragma once

#include "FakeApplicationEventMonitor.h"
#include "FakeReachability.h"
#include "FakeUpdateFeed.h"
#include "FakeUrlOpener.h"
#include "FakeInputPermission.h"
#include "FakeLoginItem.h"
#include "VirtualTime.h"

#include "accounts/QorvelAuthService.h"
#include "checkout/CreditPurchasePresentation.h"
#include "checkout/QorvelPaymentService.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/LaunchAtLoginSettings.h"
#include "foundation/QorvelUpdater.h"
#include "latency/VPSLatencyMetrics.h"
#include "settings/SettingsEnvironment.h"
#include "settings/SettingsView.h"
#include "fakes/InertCloud.h"

#include <QList>

#include <memory>

namespace qorvel::test {

// A cloud service whose published state the test sets.
class ScriptedCloudService : public QorvelCloudService {
public:
    ScriptedCloudService() : QorvelCloudService(test::inertCloudDependencies()) {}
    using QorvelCloudService::setAccount;
    using QorvelCloudService::setLoadingError;
    using QorvelCloudService::setRefreshingAccount;
};

inline QorvelAuthSession sessionFor(const QString &email, std::optional<QString> provider = std::nullopt)
{
    QorvelAuthSession session;
    session.accessToken = QStringLiteral("access");
    session.refreshToken = QStringLiteral("refresh");
    session.expiresAt = 4102444800; // 2100
    session.userId = QStringLiteral("user-1");
    session.userEmail = email;
    session.signInProvider = std::move(provider);
    return session;
}

// An account service signed in as `email` from its start, storing nothing.
inline QorvelAuthService::Dependencies signedInAccount(const QString &email)
{
    QorvelAuthService::Dependencies dependencies;
    dependencies.loadSession = [email] { return std::optional(sessionFor(email)); };
    dependencies.storeSession = [](const QByteArray &) { return true; };
    dependencies.deleteSession = [] { return true; };
    return dependencies;
}

// Everything the settings views reach, as fakes that count what the views start.
struct SettingsFixture {
    UserDefaults defaults;
    FakeWallClock wallClock;
    VPSLatencyMetrics latency{[this] { return configuration.isVPSBuild(); }, wallClock};
    FakeApplicationEventMonitor events;
    CorrectionShortcutCapture capture;
    VirtualTime time;
    FakeInputPermission permission{true};
    FakeLoginItem loginItem;
    QorvelRuntimeConfiguration configuration{.bundleIdentifier = QStringLiteral("com.qorvel.app"),
                                             .buildChannel = QStringLiteral("production")};
    QList<bool> synchronizations; // the force flag of each
    int accountRefreshes = 0;
    QList<QorvelDiagnosticEvent> recorded;
    std::optional<QString> chosenExportPath;
    std::function<std::optional<UserFacingErrorCatalog::DiagnosticsFailure>(const QString &)> exporter
        = [](const QString &) { return std::nullopt; };
    QStringList copied;

    SettingsEnvironment environment()
    {
        return SettingsEnvironment{
            .defaults = &defaults,
            .configuration = [this] { return configuration; },
            .isCloudConfigured = [] { return true; },
            .resaveCloudConfiguration = [] {},
            .history = nullptr,
            .latencyMetrics = &latency,
            .events = &events,
            .shortcutCapture = &capture,
            .uptime = &time,
            .sleeper = &time,
            .permission = &permission,
            .makeLaunchAtLogin = [this](QObject *parent) { return new LaunchAtLoginSettings(loginItem, parent); },
            .synchronizeCloudState = [this](bool force) { synchronizations.append(force); },
            .refreshAccount = [this] { ++accountRefreshes; },
            .record = [this](QorvelDiagnosticEvent event) { recorded.append(event); },
            .chooseExportPath = [this](const QString &) { return chosenExportPath; },
            .exportDiagnostics = [this](const QString &path) { return exporter(path); },
            .suggestedExportFilename = [] { return QStringLiteral("Qorvel-Diagnostics-2026-01-01.txt"); },
            .supportEmail = QStringLiteral("support@qorvel.app"),
            .copyToClipboard = [this](const QString &text) {
                copied.append(text);
                return true;
            },
        };
    }
};

// One settings window over fakes; signed in as `email` when it is given.
struct Window {
    // Updates are configured only with a feed and key in `bundleInfo`.
    explicit Window(SettingsFixture &f, std::optional<QString> email = std::nullopt,
                    QorvelAuthService *externalAuth = nullptr, QVariantMap bundleInfo = {})
        : fixture(f), connectivity(reachability),
          ownAuth(email ? signedInAccount(*email) : QorvelAuthService::Dependencies{}),
          auth(externalAuth ? *externalAuth : ownAuth),
          bundle(std::move(bundleInfo)),
          payment(QorvelPaymentService::Dependencies{.sleeper = &f.time, .clock = &wall, .opener = &opener,
                                                      .defaults = &f.defaults}),
          updater(QorvelUpdater::Collaborators{f.configuration, &bundle, &f.defaults,
                                               [this](const QUrl &, const QString &) { return feed; },
                                               &opener, &wall, &f.time,
                                               // One diagnostics log, as in the application.
                                               [&f](QorvelDiagnosticEvent event) { f.recorded.append(event); }})
    {
    }

    SettingsView &open()
    {
        SettingsEnvironment environment = fixture.environment();
        environment.history = historyStore;
        environment.emailConfirmation = confirmation;
        view = std::make_unique<SettingsView>(connectivity, cloud, auth, payment, presentation, updater, environment,
                                              [this] { ++onboardingRestarts; });
        view->resize(620, 900);
        view->show();
        return *view;
    }

    template <typename T = QWidget> T *find(const QString &name) const { return view->findChild<T *>(name); }

    SettingsFixture &fixture;
    FakeReachability reachability;
    ConnectivityService connectivity;
    ScriptedCloudService cloud;
    QorvelAuthService ownAuth;
    QorvelAuthService &auth;
    CreditPurchasePresentation presentation;
    MainBundle bundle;
    std::shared_ptr<FakeUpdateFeed> feed = std::make_shared<FakeUpdateFeed>();
    FakeUrlOpener opener;
    FakeWallClock wall;
    QorvelPaymentService payment;
    QorvelUpdater updater;
    int onboardingRestarts = 0;
    QorvelCorrectionHistory *historyStore = nullptr;
    QorvelEmailConfirmationNotification *confirmation = nullptr;
    std::unique_ptr<SettingsView> view;
};

} // namespace qorvel::test
