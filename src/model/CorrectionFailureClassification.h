#pragma once

#include "model/CorrectionFailureCause.h"
#include "model/TextCorrectionApplicationResult.h"
#include "model/TextCorrectionCaptureResult.h"
#include "model/UserFacingErrorCatalog.h"

#include <QString>

#include <exception>

namespace qorvel {

class QorvelCloudError;

// A failed correction, classified once: whether it was only stopped, what the diagnostics log
// records and which catalogue case the user is shown. Thrown errors and the failed outcomes of a
// capture or a paste-back all end here, so the engine never tells errors apart itself.
struct CorrectionFailureClassification {
    // Stopped rather than failed: nothing is shown for it.
    bool cancelled = false;
    // The reason and HTTP status for the diagnostics log.
    CorrectionFailureCause cause;
    // The case whose sentence the user is shown.
    UserFacingErrorCatalog::CorrectionFailure catalogueCase;
    // The error's own text, for the log only; empty for an outcome.
    QString description;

    QString sentence() const { return UserFacingErrorCatalog::correction(catalogueCase); }
};

// Any error a correction threw; "unexpected" at worst, never fails.
CorrectionFailureClassification classifyCorrectionFailure(const std::exception_ptr &error);
// A failed request to the correction service, as the cloud client throws it.
CorrectionFailureClassification classifyCorrectionFailure(const QorvelCloudError &error);
// A capture that found nothing to correct.
CorrectionFailureClassification classifyCorrectionFailure(const TextCorrectionCaptureResult::Failure &failure);
// A paste-back that did not happen (`applied` is no failure and classifies as a failed paste).
CorrectionFailureClassification classifyCorrectionFailure(TextCorrectionApplicationResult result);
// A run that answered no result for a text with something to correct.
CorrectionFailureClassification unavailableResultFailure();

} // namespace qorvel
