#pragma once

#include "model/QorvelDiagnosticDetails.h"

#include <QString>

#include <exception>
#include <optional>

namespace qorvel {

// A failed correction's cause for the diagnostics log: a snake_case reason and, for HTTP failures
// only, the response status.
struct CorrectionFailureCause {
    QString reason;
    std::optional<qint64> httpStatus;

    bool operator==(const CorrectionFailureCause &) const = default;
};

// The cause of any error a correction threw; "unexpected" at worst, never fails.
CorrectionFailureCause failureCause(const std::exception_ptr &error);

// Details of a failed request: `reason` and `httpStatus` from its cause, `correctionMS` the elapsed
// time rounded half away from zero, and `retries`; every other field absent.
QorvelDiagnosticDetails failureDetails(const std::exception_ptr &error, std::optional<double> milliseconds,
                                       std::optional<qint64> retries);
// The same for a request answered with an error status.
QorvelDiagnosticDetails failureDetails(std::optional<qint64> httpStatus, std::optional<double> milliseconds,
                                       std::optional<qint64> retries);

} // namespace qorvel
