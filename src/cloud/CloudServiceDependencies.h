#pragma once

#include "foundation/HttpTransport.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "model/QorvelDiagnosticDetails.h"
#include "model/VPSLatencySample.h"

#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class QorvelAuthService;
class SecureRandom;
class Sleeper;
class UptimeClock;

// What the cloud client reaches the platform and its neighbours through. A record with only the
// sleeper, the clock and the generator is inert: no endpoint, no account service, nothing sent. The
// client's collaborators share the one record their client owns, with its defaults filled in.
struct CloudServiceDependencies {
    // The service's own long-lived transport.
    std::shared_ptr<HttpTransport> transport;
    // The waits between replay polls and retries. The sleeper, the clock and the generator are
    // required: a service is never built without them.
    Sleeper *retrySleeper = nullptr;
    const UptimeClock *uptime = nullptr;
    SecureRandom *random = nullptr;
    QorvelAuthService *auth = nullptr;
    std::function<std::optional<QUrl>()> endpointURL;
    std::function<std::optional<QUrl>()> healthURL;
    std::function<QString()> clientVersion;
    std::function<void(QorvelDiagnosticEvent, std::optional<QUuid>, std::optional<QorvelDiagnosticDetails>)> record;
    // Test-backend builds hand every correction call's timings to the latency dashboard.
    bool isVPSBuild = false;
    std::function<void(const VPSLatencySample &)> recordLatencySample;
    double healthMinimumInterval = 180;

    // The running build's: the bundle's endpoints and CA, the shared account service, the
    // diagnostics log, real time.
    static CloudServiceDependencies live();
};

} // namespace qorvel
