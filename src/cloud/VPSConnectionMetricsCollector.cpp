#include "cloud/VPSConnectionMetricsCollector.h"

#include <QMutexLocker>

namespace qorvel {

void VPSConnectionMetricsCollector::didFinishCollecting(const HttpTaskMetrics &metrics)
{
    if (metrics.transactionMetrics.isEmpty())
        return;
    const HttpTransactionMetrics &last = metrics.transactionMetrics.last();
    VPSConnectionMetrics value;
    value.reused = last.reusedConnection;
    value.protocolName = last.networkProtocolName;
    value.connectMS = VPSConnectionMetrics::duration(last.connectStart, last.connectEnd);
    value.tlsMS = VPSConnectionMetrics::duration(last.secureConnectionStart, last.secureConnectionEnd);
    const QMutexLocker locker(&m_lock);
    m_value = value;
}

std::optional<VPSConnectionMetrics> VPSConnectionMetricsCollector::snapshot() const
{
    const QMutexLocker locker(&m_lock);
    return m_value;
}

} // namespace qorvel
