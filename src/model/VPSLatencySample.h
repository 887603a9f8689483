#pragma once

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace qorvel {

// The provider that served a test-backend correction, as its "X-Qorvel-Metrics" marker names it.
enum class VPSLatencyProvider { groq, crusoe };

// Timings of the connection of a request's last transaction.
struct VPSConnectionMetrics {
    std::optional<double> dnsMS;
    std::optional<double> connectMS;
    std::optional<double> tlsMS;
    bool reusedConnection = false;

    bool operator==(const VPSConnectionMetrics &) const = default;
};

// One correction call's timings in a test-backend build, as the correction call reports them.
struct VPSLatencySample {
    QUuid id;
    QDateTime recordedAt;
    QString model;
    QString style;
    bool succeeded = false;
    double totalMS = 0;
    std::optional<double> httpMS;
    std::optional<double> serverMS;
    std::optional<double> modelMS;
    bool dashboardEligible = false;
    std::optional<double> authMS;
    std::optional<double> serverAuthMS;
    std::optional<bool> authWaitedForRefresh;
    std::optional<int> statusCode;
    int characterCount = 0;
    std::optional<VPSConnectionMetrics> connectionMetrics;
    QMap<QString, double> serverStages;
    std::optional<QString> providerRegion;
    std::optional<VPSLatencyProvider> measuredProvider;

    bool operator==(const VPSLatencySample &) const = default;
};

// Readers of the test backend's timing headers; each takes the header's value, none when absent.
namespace VPSLatencyHeaders {

// The duration ("dur=") of metric `metric` of a "Server-Timing" value, in milliseconds.
std::optional<double> serverDuration(const std::optional<QString> &serverTiming, const QString &metric);
// The durations of the stages "replay", "reserve", "enqueue" and "release" that are present.
QMap<QString, double> serverStages(const std::optional<QString> &serverTiming);
// "X-Qorvel-Provider-Region" when it is 1 to 32 letters, digits, "_" or "-".
std::optional<QString> providerRegion(const std::optional<QString> &value);
// "groq-v1" or "crusoe-v1" of "X-Qorvel-Metrics".
std::optional<VPSLatencyProvider> measuredProvider(const std::optional<QString> &marker);

} // namespace VPSLatencyHeaders

// Where the cloud client and the account service hand their figures to the latency dashboard, which
// sits above them: the application installs the dashboard's store at start-up; until then nothing is
// kept.
struct VPSLatencyReporting {
    std::function<void(const VPSLatencySample &)> record;
    std::function<void(double durationMS, bool succeeded)> recordProactiveRefresh;

    static VPSLatencyReporting &process();
};

} // namespace qorvel
