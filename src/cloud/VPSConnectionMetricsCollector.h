#pragma once

#include "foundation/HttpTransport.h"
#include "model/VPSLatencySample.h"

#include <QMutex>

#include <optional>

namespace qorvel {

// The connection facts of one correction call's requests (test-backend builds): every attempt of the
// call reports to the same collector, so it holds the last exchange whose facts arrived. Safe to
// be told from another thread than the one that reads it.
class VPSConnectionMetricsCollector final : public HttpTaskMetricsDelegate {
public:
    VPSConnectionMetricsCollector() = default;

    // A request without any exchange leaves the previous facts as they were.
    void didFinishCollecting(const HttpTaskMetrics &metrics) override;
    std::optional<VPSConnectionMetrics> snapshot() const;

private:
    mutable QMutex m_lock;
    std::optional<VPSConnectionMetrics> m_value;
};

} // namespace qorvel
