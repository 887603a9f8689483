#include "model/TextCaptureDiagnostics.h"

#include <cmath>

namespace qorvel {

void noteCaptureDiagnostics(QorvelDiagnosticDetails &details, const TextCaptureDiagnostics &diagnostics)
{
    // A capture that never waited for an answer has no copy time at all, not a time of zero.
    if (diagnostics.slowestCopyAnswer > 0)
        details.copyMS = qint64(std::llround(diagnostics.slowestCopyAnswer * 1000.0));
    else
        details.copyMS.reset();
    details.unansweredCopies = diagnostics.unansweredCopies;
    details.selectionInfo = diagnostics.selectionInfo;
    details.chromium = diagnostics.isChromium;
}

} // namespace qorvel
