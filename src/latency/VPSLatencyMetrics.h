#pragma once

#include "model/VPSLatencySample.h"

#include <QDateTime>
#include <QList>
#include <QObject>

#include <optional>

namespace qorvel {

// The latency samples of a test-backend build's corrections, kept in memory for the dashboard, and
// the last proactive session renewal. Other builds keep nothing. Main thread only.
class VPSLatencyMetrics : public QObject {
    Q_OBJECT
public:
    struct ProactiveRefresh {
        QDateTime recordedAt;
        double durationMS = 0;
        bool succeeded = false;
    };

    static constexpr int maximumSamples = 500;

    explicit VPSLatencyMetrics(bool isVPSBuild, QObject *parent = nullptr);
    static VPSLatencyMetrics &shared();

    // Appends one sample and drops the oldest beyond the limit.
    void record(const VPSLatencySample &sample);
    void recordProactiveRefresh(double durationMS, bool succeeded);

    const QList<VPSLatencySample> &samples() const { return m_samples; }
    const std::optional<ProactiveRefresh> &lastProactiveRefresh() const { return m_lastProactiveRefresh; }

Q_SIGNALS:
    void samplesChanged();
    void lastProactiveRefreshChanged();

private:
    bool m_isVPSBuild;
    QList<VPSLatencySample> m_samples;
    std::optional<ProactiveRefresh> m_lastProactiveRefresh;
};

} // namespace qorvel
