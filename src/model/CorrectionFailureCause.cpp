#include "model/CorrectionFailureCause.h"

#include "model/CorrectionFailureClassification.h"

#include <cmath>

namespace qorvel {

CorrectionFailureCause failureCause(const std::exception_ptr &error)
{
    return classifyCorrectionFailure(error).cause;
}

namespace {
std::optional<qint64> rounded(std::optional<double> milliseconds)
{
    if (!milliseconds || !std::isfinite(*milliseconds))
        return std::nullopt;
    return qint64(std::llround(*milliseconds));
}
} // namespace

QorvelDiagnosticDetails failureDetails(const std::exception_ptr &error, std::optional<double> milliseconds,
                                       std::optional<qint64> retries)
{
    const CorrectionFailureCause cause = failureCause(error);
    QorvelDiagnosticDetails details;
    details.reason = cause.reason;
    details.httpStatus = cause.httpStatus;
    details.correctionMS = rounded(milliseconds);
    details.retries = retries;
    return details;
}

QorvelDiagnosticDetails failureDetails(std::optional<qint64> httpStatus, std::optional<double> milliseconds,
                                       std::optional<qint64> retries)
{
    QorvelDiagnosticDetails details;
    details.reason = QStringLiteral("http_error");
    details.httpStatus = httpStatus;
    details.correctionMS = rounded(milliseconds);
    details.retries = retries;
    return details;
}

} // namespace qorvel
