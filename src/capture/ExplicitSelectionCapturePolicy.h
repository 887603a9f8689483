#pragma once

#include "capture/FocusedTextInputInspection.h"

namespace qorvel {

// Whether copying the user's own selection is worth a try.
class ExplicitSelectionCapturePolicy {
public:
    static bool shouldAttempt(FocusedElementCorrectionContext focusedContext,
                              FocusedTextSelectionState selectionState)
    {
        return focusedContext != FocusedElementCorrectionContext::secureTextInput
            && selectionState != FocusedTextSelectionState::empty;
    }
};

} // namespace qorvel
