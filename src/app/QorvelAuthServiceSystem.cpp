#include "accounts/QorvelAuthService.h"

#include "accounts/AuthenticatorCodePrompt.h"
#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/QorvelInstallationIdentity.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "accounts/QorvelVPSOAuthCallback.h"
#include "accounts/VPSRefreshScheduler.h"
#include "app/BundleHttpTransport.h"
#include "checkout/QorvelPaymentService.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "latency/VPSLatencyMetrics.h"
#include "platform/SecureRandom.h"

namespace qorvel {

AuthServiceDependencies AuthServiceDependencies::live()
{
    const QorvelRuntimeConfiguration configuration = QorvelAppEnvironment::current();
    // Never destroyed: requests may still be answered while the application object goes.
    static HttpTransport *transport = makeBundleHttpTransport(logCategory("Auth")).release();
    AuthServiceDependencies dependencies;
    dependencies.loadSession = [] { return QorvelAuthSessionStore::shared().loadSession(); };
    dependencies.storeSession = [](const QByteArray &data) { return QorvelAuthSessionStore::shared().storeSession(data); };
    dependencies.deleteSession = [] { return QorvelAuthSessionStore::shared().deleteSessionData(); };
    dependencies.authURL = [] { return QorvelServiceEndpoints::authURL(); };
    dependencies.send = [](HttpRequest request) { return transport->send(std::move(request)); };
    dependencies.installationID = [] { return QorvelInstallationIdentity::value(UserDefaults::shared()); };
    dependencies.isVPSBuild = configuration.isVPSBuild();
    dependencies.record = [](QorvelDiagnosticEvent event) { QorvelDiagnostics::shared().record(event); };
    dependencies.proactiveSessionRefreshEnabled = configuration.usesProactiveSessionRefresh();
    dependencies.usesVPSPrototypeAuth = configuration.usesVPSPrototypeAuth();
    dependencies.recordProactiveRefresh = [](double durationMS, bool succeeded) {
        VPSLatencyMetrics::shared().recordProactiveRefresh(durationMS, succeeded);
    };
    dependencies.now = [] { return double(WallClock::system().now().toMSecsSinceEpoch()) / 1000.0; };
    dependencies.uptime = [] { return UptimeClock::system().now(); };
    dependencies.presenter = &QorvelOAuthPresenter::shared();
    dependencies.random = &SecureRandom::system();
    dependencies.vpsIssuer = [] { return QorvelVPSOAuth::issuer(); };
    // Created here when no purchase view has made it: an order of an earlier launch is stored all the same.
    dependencies.forgetAccount = [] { QorvelPaymentService::shared().forgetTrackedOrder(); };
    dependencies.requestAuthenticatorCode = [] {
        return AuthenticatorCodePrompt::request(QorvelOAuthPresenter::visibleApplicationWindow());
    };
    return dependencies;
}

QorvelAuthService &QorvelAuthService::shared()
{
    static VPSRefreshScheduler *scheduler =
        new VPSRefreshScheduler([] { return double(WallClock::system().now().toMSecsSinceEpoch()) / 1000.0; },
                                Sleeper::system());
    static QorvelAuthService *instance = new QorvelAuthService(Dependencies::live(), scheduler);
    return *instance;
}

} // namespace qorvel
