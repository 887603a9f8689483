#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtspiSupport.h"

#include <atspi/atspi.h>

#include <optional>

namespace qorvel {

// LibreOffice gives the keyboard's focus to the window of a document it has just opened and keeps it
// there while the keys move the cursor, until the mouse first places it: no focus event, no caret
// event. The paragraph that holds the cursor tells it by its caret alone. That paragraph, where
// `focused` (of `role`) is a word processor's document or the window that holds one; absent otherwise,
// and where the cursor is in no editable paragraph of the document's own text.
std::optional<AXElement> documentCursorHolder(AtspiAccessible *focused, AtspiRole role, AtspiCallClock &calls,
                                             int timeoutMs);

} // namespace qorvel
