#include "model/TextCorrectionApplicationResult.h"

#include "model/UserFacingErrorCatalog.h"

namespace qorvel::TextCorrectionApplicationResults {

using Result = TextCorrectionApplicationResult;
using Catalogue = UserFacingErrorCatalog::CorrectionFailure;

std::optional<Catalogue> catalogueCase(TextCorrectionApplicationResult result)
{
    switch (result) {
    case Result::applied:
    case Result::appliedClipboardIncomplete:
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
    }
    return std::nullopt;
}

bool isPasted(TextCorrectionApplicationResult result)
{
    return result == Result::applied || result == Result::appliedClipboardIncomplete
        || result == Result::insertedAtCursor;
}

std::optional<QString> successNotice(TextCorrectionApplicationResult result)
{
    if (result == Result::insertedAtCursor)
        return QStringLiteral("Pasted at the terminal's cursor: a terminal cannot replace the selected text.");
    if (result == Result::appliedClipboardIncomplete)
        return UserFacingErrorCatalog::correctionNotice(UserFacingErrorCatalog::CorrectionNotice::clipboardNotKeptWhole);
    return std::nullopt;
}

} // namespace qorvel::TextCorrectionApplicationResults
