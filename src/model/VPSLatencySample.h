#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace qorvel {

// The provider that served a test-backend correction.
enum class VPSLatencyProvider { groq, crusoe };

namespace VPSLatencyProviders {

// Every provider, in the order the dashboard's picker lists them.
QList<VPSLatencyProvider> allCases();
QString rawValue(VPSLatencyProvider provider);
QString title(VPSLatencyProvider provider);
// The provider a requested speed (or a provider's own model name) is routed to; exact spelling only.
std::optional<VPSLatencyProvider> requested(const QString &model);
// The provider an "X-Qorvel-Metrics" marker confirms: exactly "groq-v1" or "crusoe-v1".
std::optional<VPSLatencyProvider> measured(const std::optional<QString> &marker);

} // namespace VPSLatencyProviders

// Connection facts of the last exchange of a correction call.
struct VPSConnectionMetrics {
    bool reused = false;
    std::optional<QString> protocolName;
    // From the start of the connection to its end, TLS included.
    std::optional<double> connectMS;
    std::optional<double> tlsMS;

    // Milliseconds between two instants (seconds of one clock); none when either is missing or the
    // span is negative or not finite.
    static std::optional<double> duration(std::optional<double> from, std::optional<double> to);

    bool operator==(const VPSConnectionMetrics &) const = default;
};

// One correction call's timings in a test-backend build. It never holds the text or the account.
struct VPSLatencySample {
    QUuid id = QUuid::createUuid();
    QDateTime recordedAt = QDateTime::currentDateTimeUtc();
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

    // The server's time outside the model calls, when both figures of a confirmed reply agree.
    std::optional<double> serverOutsideModelMS() const;
    std::optional<VPSLatencyProvider> requestedProvider() const;
    // The confirmed provider, else the requested one: the dashboard files the call under it.
    std::optional<VPSLatencyProvider> groupingProvider() const;

    bool operator==(const VPSLatencySample &) const = default;
};

// Readers of the test backend's timing headers; each takes the header's value, none when absent.
// Malformed values read as absent, never as an error.
namespace VPSLatencyHeaders {

// The duration ("dur=") of metric `metric` of a "Server-Timing" value, in milliseconds.
std::optional<double> serverDuration(const std::optional<QString> &serverTiming, const QString &metric);
// The durations of the stages "replay", "reserve", "enqueue" and "release" that are present.
QMap<QString, double> serverStages(const std::optional<QString> &serverTiming);
// "X-Qorvel-Provider-Region" when it is 1 to 32 letters, digits, "_" or "-".
std::optional<QString> providerRegion(const std::optional<QString> &value);

} // namespace VPSLatencyHeaders

} // namespace qorvel
