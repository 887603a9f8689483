#pragma once

#include "foundation/HttpTransport.h"
#include "model/VPSLatencySample.h"

#include <QString>

#include <memory>
#include <optional>

namespace qorvel {

class VPSConnectionMetricsCollector;

// What one correction call measured, for its latency sample: the call's own facts, its waits, and
// what its reply's headers said of the service's side.
struct CorrectionCallTimings {
    double callStart = 0;
    QString model;
    QString style;
    // User-perceived characters, as the service counts them.
    int characterCount = 0;
    std::optional<double> authMS;
    std::optional<bool> authWaitedForRefresh;
    std::optional<double> httpMS;
    std::optional<int> statusCode;
    std::optional<QString> serverTiming;
    std::optional<QString> providerRegion;
    std::optional<QString> metricsMarker;
    // Test-backend builds only: the connection facts of the call's sends.
    std::shared_ptr<VPSConnectionMetricsCollector> connection;

    CorrectionCallTimings(double callStart, QString model, QString style, const QString &text);

    // The reply's status and the headers the sample reads; the values serve nothing else.
    void noteReply(const HttpResponse &reply, double milliseconds);
    VPSLatencySample sample(double nowUptime, bool succeeded) const;
};

} // namespace qorvel
