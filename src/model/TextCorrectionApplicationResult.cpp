#include "model/TextCorrectionApplicationResult.h"

#include "model/UserFacingErrorCatalog.h"

namespace qorvel::TextCorrectionApplicationResults {

using Result = TextCorrectionApplicationResult;
using Catalogue = UserFacingErrorCatalog::CorrectionFailure;
using Notice = UserFacingErrorCatalog::CorrectionNotice;

TextCorrectionApplicationResult applied(ClipboardLoss loss)
{
    switch (loss) {
    case ClipboardLoss::none:
        break;
    case ClipboardLoss::someTypes:
        return Result::appliedClipboardIncomplete;
    case ClipboardLoss::image:
        return Result::appliedClipboardImageLost;
    case ClipboardLoss::text:
        return Result::appliedClipboardTextLost;
    case ClipboardLoss::all:
        return Result::appliedClipboardLost;
    }
    return Result::applied;
}

std::optional<Catalogue> catalogueCase(TextCorrectionApplicationResult result)
{
    switch (result) {
    case Result::applied:
    case Result::appliedClipboardIncomplete:
    case Result::appliedClipboardImageLost:
    case Result::appliedClipboardTextLost:
    case Result::appliedClipboardLost:
        return std::nullopt;
    case Result::applicationChanged:
        return Catalogue::applicationChanged();
    case Result::selectedTextChanged:
        return Catalogue::textChanged();
    case Result::verificationCopyUnanswered:
        return Catalogue::verificationUnanswered();
    case Result::pasteFailed:
        return Catalogue::pasteFailed();
    case Result::pasteUnconfirmed:
        return Catalogue::pasteUnconfirmed();
    case Result::insertedAtCursor:
        return std::nullopt;
    case Result::terminalLineBreak:
        return Catalogue::terminalLineBreak();
    case Result::terminalPasteUnsupported:
        return Catalogue::terminalPasteUnsupported();
    case Result::formattingNotKept:
        return Catalogue::formattingNotKept();
    case Result::interruptedByUser:
        return Catalogue::interruptedByUser();
    case Result::partlyApplied:
        return Catalogue::partlyApplied();
    case Result::partlyAppliedLayoutChanged:
        return Catalogue::partlyApplied(Catalogue::Kept::history, Catalogue::StoppedBy::layout);
    case Result::partlyAppliedFieldRefused:
        return Catalogue::partlyApplied(Catalogue::Kept::history, Catalogue::StoppedBy::field);
    case Result::partlyAppliedTextChanged:
        return Catalogue::partlyApplied(Catalogue::Kept::history, Catalogue::StoppedBy::textChanged);
    case Result::changeTakenBack:
        return Catalogue::changeTakenBack();
    case Result::keyboardLayoutUnsupported:
        return Catalogue::keyboardLayoutUnsupported();
    }
    return std::nullopt;
}

std::optional<QString> userMessage(TextCorrectionApplicationResult result)
{
    const std::optional<Catalogue> failure = catalogueCase(result);
    return failure ? std::optional(UserFacingErrorCatalog::correction(*failure)) : std::nullopt;
}

std::optional<QString> diagnosticReason(TextCorrectionApplicationResult result)
{
    switch (result) {
    case Result::applied:
    case Result::appliedClipboardIncomplete:
    case Result::appliedClipboardImageLost:
    case Result::appliedClipboardTextLost:
    case Result::appliedClipboardLost:
        return std::nullopt;
    case Result::applicationChanged:
        return QStringLiteral("application_changed");
    case Result::selectedTextChanged:
        return QStringLiteral("verification_text_differs");
    case Result::verificationCopyUnanswered:
        return QStringLiteral("verification_copy_unanswered");
    case Result::pasteFailed:
        return QStringLiteral("paste_failed");
    case Result::pasteUnconfirmed:
        return QStringLiteral("paste_unconfirmed");
    case Result::insertedAtCursor:
        return std::nullopt;
    case Result::terminalLineBreak:
        return QStringLiteral("terminal_line_break");
    case Result::terminalPasteUnsupported:
        return QStringLiteral("terminal_paste_unsupported");
    case Result::formattingNotKept:
        return QStringLiteral("formatting_not_kept");
    case Result::interruptedByUser:
        return QStringLiteral("user_interrupted");
    case Result::partlyApplied:
        return QStringLiteral("partly_applied");
    case Result::partlyAppliedLayoutChanged:
        return QStringLiteral("partly_applied_layout_changed");
    case Result::partlyAppliedFieldRefused:
        return QStringLiteral("partly_applied_field_refused");
    case Result::partlyAppliedTextChanged:
        return QStringLiteral("partly_applied_text_changed");
    case Result::changeTakenBack:
        return QStringLiteral("change_taken_back");
    case Result::keyboardLayoutUnsupported:
        return QStringLiteral("keyboard_layout_unsupported");
    }
    return std::nullopt;
}

namespace {
// The notice of a paste that could not put the user's clipboard back whole; none for other results.
std::optional<Notice> clipboardNotice(TextCorrectionApplicationResult result)
{
    switch (result) {
    case Result::appliedClipboardIncomplete:
        return Notice::clipboardNotKeptWhole;
    case Result::appliedClipboardImageLost:
        return Notice::clipboardImageNotKept;
    case Result::appliedClipboardTextLost:
        return Notice::clipboardTextNotKept;
    case Result::appliedClipboardLost:
        return Notice::clipboardNotKept;
    default:
        return std::nullopt;
    }
}
} // namespace

bool isPartlyApplied(TextCorrectionApplicationResult result)
{
    return result == Result::partlyApplied || result == Result::partlyAppliedLayoutChanged
        || result == Result::partlyAppliedFieldRefused || result == Result::partlyAppliedTextChanged;
}

bool isPasted(TextCorrectionApplicationResult result)
{
    return result == Result::applied || result == Result::insertedAtCursor || clipboardNotice(result).has_value();
}

std::optional<QString> successNotice(TextCorrectionApplicationResult result, const ClipboardForms &forms)
{
    if (result == Result::insertedAtCursor)
        return QStringLiteral("Pasted at the terminal's cursor: a terminal cannot replace the selected text.");
    if (const auto notice = clipboardNotice(result))
        return UserFacingErrorCatalog::correctionNotice(*notice, forms);
    return std::nullopt;
}

} // namespace qorvel::TextCorrectionApplicationResults
