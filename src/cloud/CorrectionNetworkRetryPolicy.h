#pragma once

#include "model/URLErrorCode.h"

#include <QByteArray>

#include <optional>

namespace qorvel {

// The counters of one run of the correction send loop and its decisions: replay polls while the
// service still prepares a correction (425), one retry of a server failure marked safe, and two
// retries of a transport failure that may have been passing. A wait is granted only when it ends
// strictly before the deadline, and only a granted wait is counted.
struct CorrectionNetworkRetryPolicy {
    static constexpr int maximumTransportRetries = 2;
    static constexpr int maximumProcessingPolls = 15;
    static constexpr int maximumSafeHTTPRetries = 1;

    int transportRetries = 0;
    int processingPolls = 0;
    int safeHTTPRetries = 0;

    // Seconds to wait, or none.
    std::optional<double> processingRetryDelay(std::optional<qint64> retryAfterSeconds, double remainingSeconds);
    std::optional<double> safeHTTPRetryDelay(int statusCode, const QByteArray &retrySafeHeader,
                                             std::optional<qint64> retryAfterSeconds, double remainingSeconds);
    std::optional<double> transportRetryDelay(URLErrorCode code, double remainingSeconds);

    // What the diagnostics count as retries: polls are not.
    int countedRetries() const { return transportRetries + safeHTTPRetries; }

    // 1 s when "Retry-After" is absent or below 2, otherwise 2 s.
    static double replayWait(std::optional<qint64> retryAfterSeconds);
};

} // namespace qorvel
