#include "latency/VPSLatencyMetrics.h"

#include "foundation/QorvelAppEnvironment.h"

namespace qorvel {

VPSLatencyMetrics::VPSLatencyMetrics(bool isVPSBuild, QObject *parent) : QObject(parent), m_isVPSBuild(isVPSBuild) {}

VPSLatencyMetrics &VPSLatencyMetrics::shared()
{
    static VPSLatencyMetrics *instance = new VPSLatencyMetrics(QorvelAppEnvironment::current().isVPSBuild());
    return *instance;
}

void VPSLatencyMetrics::record(const VPSLatencySample &sample)
{
    if (!m_isVPSBuild)
        return;
    m_samples.append(sample);
    if (m_samples.size() > maximumSamples)
        m_samples.remove(0, m_samples.size() - maximumSamples);
    Q_EMIT samplesChanged();
}

void VPSLatencyMetrics::recordProactiveRefresh(double durationMS, bool succeeded)
{
    if (!m_isVPSBuild)
        return;
    m_lastProactiveRefresh = ProactiveRefresh{QDateTime::currentDateTimeUtc(), durationMS, succeeded};
    Q_EMIT lastProactiveRefreshChanged();
}

} // namespace qorvel
