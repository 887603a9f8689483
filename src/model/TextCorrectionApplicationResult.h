#pragma once

#include "model/ClipboardLoss.h"
#include "model/UserFacingErrorCatalog.h"

#include <QString>

#include <optional>

namespace qorvel {

// What a paste-back gives: pasted, or why not.
enum class TextCorrectionApplicationResult {
    applied,
    // Pasted, but the user's clipboard could not be read whole from its owner to be put back: some
    // of its types, its image, its text, or all of it.
    appliedClipboardIncomplete,
    appliedClipboardImageLost,
    appliedClipboardTextLost,
    appliedClipboardLost,
    applicationChanged,
    selectedTextChanged,
    verificationCopyUnanswered,
    pasteFailed,
    // Paste was sent, but the application did not take our item, or the field does not hold the
    // correction afterwards.
    pasteUnconfirmed,
    // A terminal took the correction at its cursor: it cannot replace a selection.
    insertedAtCursor,
    // Not pasted into a terminal: a line break in it could run as a command.
    terminalLineBreak,
    // Not pasted: no paste keystroke is known for this terminal that it would not pass to its program.
    terminalPasteUnsupported,
    // Not pasted: the corrected words cannot be placed in the field's formatting, and plain text
    // would lose it.
    formattingNotKept,
    // Nothing changed: the user typed, clicked or moved the focus before the first change was made.
    interruptedByUser,
    // The user typed, clicked or moved the focus between two changes: those made stand, whole.
    partlyApplied,
    // Stopped between two changes by a keyboard layout without the paste key: those made stand, whole.
    partlyAppliedLayoutChanged,
    // Stopped between two changes: the field took one otherwise than sent, and it was taken back; those
    // made before stand, whole.
    partlyAppliedFieldRefused,
    // Stopped between two changes: another program changed the text; those made stand, whole.
    partlyAppliedTextChanged,
    // Nothing changed: the field took the first change otherwise than sent, and it was taken back.
    changeTakenBack,
    // Nothing changed: the keyboard layout has no key for the paste command.
    keyboardLayoutUnsupported,
};

namespace TextCorrectionApplicationResults {
// Pasted, with what of the user's clipboard could not be put back.
TextCorrectionApplicationResult applied(ClipboardLoss loss);
// The catalogue case of the sentence the user is shown; none for `applied`.
std::optional<UserFacingErrorCatalog::CorrectionFailure> catalogueCase(TextCorrectionApplicationResult result);
// The sentence the user is shown; none for `applied`.
std::optional<QString> userMessage(TextCorrectionApplicationResult result);
// The snake_case reason for the diagnostics log; none for `applied`.
std::optional<QString> diagnosticReason(TextCorrectionApplicationResult result);
// The correction reached the field (replaced, or inserted at a terminal's cursor).
bool isPasted(TextCorrectionApplicationResult result);
// Some of the correction's changes stand in the field, the others were not made.
bool isPartlyApplied(TextCorrectionApplicationResult result);
// What the success toast says besides the correction, when the paste did not replace the text.
// `forms`: what of the user's clipboard was lost and kept, to name the forms lost.
std::optional<QString> successNotice(TextCorrectionApplicationResult result, const ClipboardForms &forms = {});
} // namespace TextCorrectionApplicationResults

} // namespace qorvel
