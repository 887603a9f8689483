#include "accounts/QorvelAuthService.h"

#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/QorvelInstallationIdentity.h"
#include "app/BundleHttpTransport.h"
#include "core/Logging.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "model/VPSLatencySample.h"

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
    dependencies.installationID = [] { return QorvelInstallationIdentity::value(); };
    dependencies.isVPSBuild = configuration.isVPSBuild();
    dependencies.record = [](QorvelDiagnosticEvent event) { QorvelDiagnostics::shared().record(event); };
    dependencies.proactiveSessionRefreshEnabled = configuration.usesProactiveSessionRefresh();
    dependencies.usesVPSPrototypeAuth = configuration.usesVPSPrototypeAuth();
    dependencies.recordProactiveRefresh = [](double durationMS, bool succeeded) {
        if (const auto &report = VPSLatencyReporting::process().recordProactiveRefresh)
            report(durationMS, succeeded);
    };
    return dependencies;
}

QorvelAuthService &QorvelAuthService::shared()
{
    static QorvelAuthService *instance = new QorvelAuthService(Dependencies::live());
    return *instance;
}

} // namespace qorvel
