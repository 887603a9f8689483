#pragma once

#include "core/CancelToken.h"
#include "model/TextCorrectionApplicationResult.h"
#include "model/TextCorrectionCaptureResult.h"
#include "model/TextCorrectionTarget.h"

#include <QCoroTask>

namespace qorvel {

// How the correction engine reaches the focused text field of another application. Main thread only;
// neither asynchronous operation throws. `token` is the correction task's: a cancelled token ends the
// waits early and the operation reports its failure.
class TextTargetProviding {
public:
    virtual ~TextTargetProviding() = default;

    virtual QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token = {}) = 0;
    virtual QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target,
                                                                         QString corrected,
                                                                         CancelToken token = {}) = 0;
    // Called when the correction equals the captured text, so a provider can put the selection back.
    virtual void restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &target) = 0;
};

} // namespace qorvel
