#pragma once

#include "core/CancelToken.h"
#include "model/TextCorrectionApplicationResult.h"
#include "model/TextCorrectionCaptureResult.h"
#include "model/TextCorrectionTarget.h"

#include <QCoroTask>

#include <functional>

namespace qorvel {

// How the correction engine reaches the focused text field of another application. Main thread only;
// neither asynchronous operation throws. `token` is the correction task's: a cancelled token ends the
// waits early and the operation reports its failure.
class TextTargetProviding {
public:
    virtual ~TextTargetProviding() = default;

    virtual QCoro::Task<TextCorrectionCaptureResult> captureTarget(CancelToken token = {}) = 0;
    // `landedLate` is called once, later, when a paste reported as `pasteUnconfirmed` lands after all:
    // the application fetched it late and the field, where it can be read, holds the correction.
    virtual QCoro::Task<TextCorrectionApplicationResult> applyCorrection(TextCorrectionTarget target,
                                                                         QString corrected,
                                                                         CancelToken token = {},
                                                                         std::function<void()> landedLate = {}) = 0;
    // Called when the correction equals the captured text, so a provider can put the selection back.
    virtual void restoreSelectionAfterUnchangedCorrection(const TextCorrectionTarget &target) = 0;
};

} // namespace qorvel
