#include "cloud/CorrectionNetworkRetryPolicy.h"

#include "cloud/QorvelCorrectionWire.h"

namespace qorvel {

namespace {
std::optional<double> grant(double wait, double remainingSeconds, int &counter)
{
    if (!(wait < remainingSeconds))
        return std::nullopt;
    ++counter;
    return wait;
}
} // namespace

double CorrectionNetworkRetryPolicy::replayWait(std::optional<qint64> retryAfterSeconds)
{
    return retryAfterSeconds && *retryAfterSeconds >= 2 ? 2.0 : 1.0;
}

std::optional<double> CorrectionNetworkRetryPolicy::processingRetryDelay(std::optional<qint64> retryAfterSeconds,
                                                                          double remainingSeconds)
{
    if (processingPolls >= maximumProcessingPolls)
        return std::nullopt;
    return grant(replayWait(retryAfterSeconds), remainingSeconds, processingPolls);
}

std::optional<double> CorrectionNetworkRetryPolicy::safeHTTPRetryDelay(int statusCode, const QByteArray &retrySafeHeader,
                                                                        std::optional<qint64> retryAfterSeconds,
                                                                        double remainingSeconds)
{
    if (safeHTTPRetries >= maximumSafeHTTPRetries || !QorvelCorrectionWire::isRetrySafe(retrySafeHeader)
        || (statusCode != 502 && statusCode != 503 && statusCode != 504))
        return std::nullopt;
    return grant(replayWait(retryAfterSeconds), remainingSeconds, safeHTTPRetries);
}

std::optional<double> CorrectionNetworkRetryPolicy::transportRetryDelay(URLErrorCode code, double remainingSeconds)
{
    if (transportRetries >= maximumTransportRetries)
        return std::nullopt;
    switch (code) {
    case URLErrorCode::timedOut:
    case URLErrorCode::networkConnectionLost:
    case URLErrorCode::cannotFindHost:
    case URLErrorCode::cannotConnectToHost:
        break;
    default:
        return std::nullopt;
    }
    return grant(0.25 * (transportRetries + 1), remainingSeconds, transportRetries);
}

} // namespace qorvel
