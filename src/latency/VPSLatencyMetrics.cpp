#include "latency/VPSLatencyMetrics.h"

#include "core/Clock.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace qorvel {

VPSLatencyMetrics::VPSLatencyMetrics(std::function<bool()> isVPSBuild, const WallClock &clock, QObject *parent)
    : QObject(parent), m_isVPSBuild(std::move(isVPSBuild)), m_clock(clock)
{
}

void VPSLatencyMetrics::record(const VPSLatencySample &sample)
{
    if (!m_isVPSBuild())
        return;
    m_samples.append(sample);
    // The oldest go in one change, so the view sees the newest 500 in order.
    if (m_samples.size() > maximumSamples)
        m_samples.remove(0, m_samples.size() - maximumSamples);
    Q_EMIT samplesChanged();
}

void VPSLatencyMetrics::recordProactiveRefresh(double durationMS, bool succeeded)
{
    if (!m_isVPSBuild())
        return;
    m_proactiveRefresh = ProactiveRefresh{m_clock.now(), durationMS, succeeded};
    Q_EMIT proactiveRefreshChanged();
}

void VPSLatencyMetrics::reset()
{
    m_samples.clear();
    Q_EMIT samplesChanged();
}

VPSLatencySummary::VPSLatencySummary(const QList<double> &input)
{
    for (double value : input) {
        if (std::isfinite(value) && value >= 0)
            m_values.append(value);
    }
    std::sort(m_values.begin(), m_values.end());
}

std::optional<double> VPSLatencySummary::mean() const
{
    if (m_values.isEmpty())
        return std::nullopt;
    return std::accumulate(m_values.cbegin(), m_values.cend(), 0.0) / double(m_values.size());
}

std::optional<double> VPSLatencySummary::median() const
{
    const qsizetype n = m_values.size();
    if (n == 0)
        return std::nullopt;
    if (n % 2 == 1)
        return m_values.at(n / 2);
    return (m_values.at(n / 2 - 1) + m_values.at(n / 2)) * 0.5;
}

std::optional<double> VPSLatencySummary::p95() const
{
    if (m_values.isEmpty())
        return std::nullopt;
    // Linear interpolation between the two closest ranks.
    const double rank = double(m_values.size() - 1) * 0.95;
    const auto lo = qsizetype(std::floor(rank));
    const auto hi = qsizetype(std::ceil(rank));
    return m_values.at(lo) + (rank - double(lo)) * (m_values.at(hi) - m_values.at(lo));
}

std::optional<double> VPSLatencySummary::maximum() const
{
    if (m_values.isEmpty())
        return std::nullopt;
    return m_values.last();
}

} // namespace qorvel
