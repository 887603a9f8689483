#include "checkout/QorvelPaymentService.h"

#include "accounts/AccessTokenSessionIdentity.h"
#include "app/BundleHttpTransport.h"
#include "cloud/QorvelCloudService.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "platform/UrlOpener.h"

namespace qorvel {

QorvelPaymentService::Dependencies QorvelPaymentService::Dependencies::live()
{
    static const std::shared_ptr<HttpTransport> transport = makeBundleHttpTransport(logCategory("Payment"));
    static SystemWallClock clock;
    Dependencies dependencies;
    dependencies.transport = transport;
    dependencies.sleeper = &Sleeper::system();
    dependencies.clock = &clock;
    dependencies.opener = &UrlOpener::system();
    dependencies.defaults = &UserDefaults::shared();
    dependencies.checkoutURL = [] { return QorvelCloudService::checkoutURL(); };
    dependencies.hostedCheckoutHost = QStringLiteral(QORVEL_HOSTED_CHECKOUT_HOST);
    dependencies.sessionID = [](const QString &accessToken) {
        return AccessTokenSessionIdentity::sessionID(accessToken, QorvelAppEnvironment::current());
    };
    dependencies.record = [](QorvelDiagnosticEvent event) { QorvelDiagnostics::shared().record(event); };
    return dependencies;
}

QorvelPaymentService &QorvelPaymentService::shared()
{
    static QorvelPaymentService *instance = new QorvelPaymentService(Dependencies::live());
    return *instance;
}

} // namespace qorvel
