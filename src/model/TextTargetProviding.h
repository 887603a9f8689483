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

    // The application is to end: a correction being put into its field starts no new step (a paste,
    // a change made in place); the one under way finishes as it would, so that no character is lost.
    virtual void endAfterCurrentStep() {}
    // Does now what was planned for later (the user's clipboard put back after a paste) and stops
    // watching the clipboard: the application is about to end.
    virtual QCoro::Task<void> finishPendingWork() { co_return; }
};

} // namespace qorvel
