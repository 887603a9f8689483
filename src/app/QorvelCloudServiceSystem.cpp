#include "cloud/QorvelCloudService.h"

#include "accounts/QorvelAuthService.h"
#include "app/BundleHttpTransport.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Sleeper.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "latency/VPSLatencyMetrics.h"
#include "platform/SecureRandom.h"

namespace qorvel {

CloudServiceDependencies CloudServiceDependencies::live()
{
    static const std::shared_ptr<HttpTransport> transport = makeBundleHttpTransport(logCategory("Cloud"));
    CloudServiceDependencies dependencies;
    dependencies.transport = transport;
    dependencies.retrySleeper = &Sleeper::system();
    dependencies.uptime = &UptimeClock::system();
    dependencies.random = &SecureRandom::system();
    dependencies.auth = &QorvelAuthService::shared();
    dependencies.endpointURL = [] { return QorvelServiceEndpoints::endpointURL(); };
    dependencies.healthURL = [] { return QorvelServiceEndpoints::healthURL(); };
    dependencies.clientVersion = [] { return QorvelServiceEndpoints::clientVersion(); };
    dependencies.record = [](QorvelDiagnosticEvent event, std::optional<QUuid> correlation,
                             std::optional<QorvelDiagnosticDetails> details) {
        QorvelDiagnostics::shared().record(event, correlation, details);
    };
    dependencies.isVPSBuild = QorvelAppEnvironment::current().isVPSBuild();
    dependencies.recordLatencySample
        = [](const VPSLatencySample &sample) { VPSLatencyMetrics::shared().record(sample); };
    return dependencies;
}

QorvelCloudService &QorvelCloudService::shared()
{
    static QorvelCloudService *instance = new QorvelCloudService(Dependencies::live());
    return *instance;
}

} // namespace qorvel
