#include "capture/CopyAnswerWait.h"

namespace qorvel::CopyAnswerWait {

double explicitSelection(FocusedTextSelectionState selectionState, bool isChromium)
{
    if (selectionState == FocusedTextSelectionState::nonEmpty)
        return 0.5;
    return isChromium ? 0.3 : 0.128;
}

} // namespace qorvel::CopyAnswerWait
