#pragma once

#include "model/VPSLatencySample.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

namespace qorvel {

class WallClock;

// The latency samples of a test-backend build's corrections, kept in memory for the dashboard (at
// most the newest 500), and the last proactive session renewal. Other builds keep nothing. Nothing
// is written to disk. Main thread only.
class VPSLatencyMetrics : public QObject {
    Q_OBJECT
public:
    struct ProactiveRefresh {
        QDateTime date;
        double durationMS = 0;
        bool succeeded = false;

        bool operator==(const ProactiveRefresh &) const = default;
    };

    static constexpr int maximumSamples = 500;

    // `isVPSBuild` is asked at every record, as the running build may be read afresh.
    VPSLatencyMetrics(std::function<bool()> isVPSBuild, const WallClock &clock, QObject *parent = nullptr);
    static VPSLatencyMetrics &shared();

    void record(const VPSLatencySample &sample);
    void recordProactiveRefresh(double durationMS, bool succeeded);
    // Forgets the samples; the last renewal stays.
    void reset();

    const QList<VPSLatencySample> &samples() const { return m_samples; }
    const std::optional<ProactiveRefresh> &proactiveRefresh() const { return m_proactiveRefresh; }

Q_SIGNALS:
    void samplesChanged();
    void proactiveRefreshChanged();

private:
    std::function<bool()> m_isVPSBuild;
    const WallClock &m_clock;
    QList<VPSLatencySample> m_samples;
    std::optional<ProactiveRefresh> m_proactiveRefresh;
};

// Mean, median and the interpolated 95th percentile of durations; values that are negative or not
// finite are left out.
class VPSLatencySummary {
public:
    explicit VPSLatencySummary(const QList<double> &input);

    // The accepted values, ascending.
    const QList<double> &values() const { return m_values; }
    std::optional<double> mean() const;
    std::optional<double> median() const;
    std::optional<double> p95() const;
    std::optional<double> maximum() const;

private:
    QList<double> m_values;
};

} // namespace qorvel
