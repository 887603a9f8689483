#pragma once

#include "capture/FocusedTextInputInspection.h"

namespace qorvel::CopyAnswerWait {

// Seconds to wait for the target to answer a Copy of an explicit selection.
double explicitSelection(FocusedTextSelectionState selectionState, bool isChromium);

} // namespace qorvel::CopyAnswerWait
