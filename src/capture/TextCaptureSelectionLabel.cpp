#include "capture/TextCaptureSelectionLabel.h"

namespace qorvel {

QString selectionLabel(FocusedTextSelectionState state)
{
    switch (state) {
    case FocusedTextSelectionState::empty:
        return QStringLiteral("empty");
    case FocusedTextSelectionState::nonEmpty:
        return QStringLiteral("selected");
    case FocusedTextSelectionState::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

} // namespace qorvel
