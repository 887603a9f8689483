#pragma once

#include "capture/FocusedTextInputInspection.h"

#include <QString>

namespace qorvel {

// The "selectionInfo" of a capture's diagnostics: "empty", "selected" or "unknown".
QString selectionLabel(FocusedTextSelectionState state);

} // namespace qorvel
