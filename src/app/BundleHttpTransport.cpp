#include "app/BundleHttpTransport.h"

#include "core/Clock.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QtHttpTransport.h"

namespace qorvel {

std::unique_ptr<HttpTransport> makeBundleHttpTransport(const QLoggingCategory &log)
{
    QString error;
    QtHttpTransport::Options options =
        QtHttpTransport::bundleOptions(MainBundle::shared(), QorvelAppEnvironment::current(), &error);
    if (!error.isEmpty())
        qCWarning(log) << error;
    return std::make_unique<QtHttpTransport>(Sleeper::system(), UptimeClock::system(), std::move(options));
}

} // namespace qorvel
