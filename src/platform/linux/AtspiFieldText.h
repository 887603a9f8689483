#pragma once

#include "platform/Accessibility.h"
#include "platform/linux/AtspiSupport.h"

#include <atspi/atspi.h>

#include <optional>

namespace qorvel {

// Replaces `range` with `text` (takes it out, when empty) through the accessible's editable text. The new text goes in after the
// range's first character before the old is taken out, so that it takes that character's formatting,
// as a paste over a selection would.
bool replaceAccessibleText(AtspiAccessible *accessible, AXTextRange range, const QString &text,
                           AtspiCallClock &calls);

// Whether the accessible's text in `range` (all of it when absent) is `expected`, under canonical
// equivalence; absent when it cannot be read. The text itself is dropped here.
std::optional<bool> accessibleTextEquals(AtspiAccessible *accessible, std::optional<AXTextRange> range,
                                         const QString &expected, AtspiCallClock &calls);
// The length of the accessible's text in characters; its first selection (without one, the caret as
// an empty range).
std::optional<qint64> accessibleCharacterCount(AtspiAccessible *accessible, AtspiCallClock &calls);
std::optional<AXTextRange> accessibleSelection(AtspiAccessible *accessible, AtspiCallClock &calls);
// A selection of the accessible as reported, read in the characters its text is counted in, by its
// caret (AtspiCalls::selectionAtCaret); as reported where that cannot tell it.
AXTextRange accessibleSelectionAtCaret(AtspiAccessible *accessible, AXTextRange reported, AtspiCallClock &calls);
// Whether the accessible's text stands for embedded objects, one U+FFFC each.
std::optional<bool> accessibleTextHoldsObjects(AtspiAccessible *accessible, AtspiCallClock &calls);

} // namespace qorvel
