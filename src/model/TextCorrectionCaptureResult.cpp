#include "model/TextCorrectionCaptureResult.h"

#include <array>
#include <utility>

namespace qorvel {

namespace {
using Reason = TextCaptureFailureReason;

const std::array<std::pair<Reason, const char *>, 14> &reasonNames()
{
    static const std::array<std::pair<Reason, const char *>, 14> names{{
        {Reason::noFrontmostApplication, "no_frontmost_application"},
        {Reason::focusUnavailable, "focus_unavailable"},
        {Reason::secureField, "secure_field"},
        {Reason::fullFieldRefused, "full_field_refused"},
        {Reason::terminal, "terminal"},
        {Reason::copyUnanswered, "copy_unanswered"},
        {Reason::copyEmpty, "copy_empty"},
        {Reason::textTooLong, "text_too_long"},
        {Reason::terminalLineBreak, "terminal_line_break"},
        {Reason::terminalPasteUnsupported, "terminal_paste_unsupported"},
        {Reason::accessibilityRestartRequired, "accessibility_restart_required"},
        {Reason::keyboardLayoutUnsupported, "keyboard_layout_unsupported"},
        {Reason::formattingNotKept, "formatting_not_kept"},
        {Reason::userInterrupted, "user_interrupted"},
    }};
    return names;
}
} // namespace

namespace TextCaptureFailureReasons {

QString rawValue(TextCaptureFailureReason reason)
{
    for (const auto &[value, name] : reasonNames())
        if (value == reason)
            return QString::fromLatin1(name);
    return {};
}

std::optional<TextCaptureFailureReason> fromRawValue(const QString &raw)
{
    for (const auto &[value, name] : reasonNames())
        if (raw == QLatin1String(name))
            return value;
    return std::nullopt;
}

TextCorrectionCaptureFailure kind(TextCaptureFailureReason reason)
{
    switch (reason) {
    case Reason::secureField:
        return TextCorrectionCaptureFailure::secureTextField;
    case Reason::terminal:
        return TextCorrectionCaptureFailure::terminalRequiresSelection;
    case Reason::textTooLong:
        return TextCorrectionCaptureFailure::automaticTextTooLong;
    case Reason::terminalLineBreak:
        return TextCorrectionCaptureFailure::terminalLineBreak;
    case Reason::terminalPasteUnsupported:
        return TextCorrectionCaptureFailure::terminalPasteUnsupported;
    case Reason::accessibilityRestartRequired:
        return TextCorrectionCaptureFailure::applicationRestartRequired;
    case Reason::keyboardLayoutUnsupported:
        return TextCorrectionCaptureFailure::keyboardLayoutUnsupported;
    case Reason::copyUnanswered:
        return TextCorrectionCaptureFailure::copyUnanswered;
    case Reason::formattingNotKept:
        return TextCorrectionCaptureFailure::formattingAtRisk;
    case Reason::userInterrupted:
        return TextCorrectionCaptureFailure::interruptedByUser;
    case Reason::noFrontmostApplication:
    case Reason::focusUnavailable:
    case Reason::fullFieldRefused:
    case Reason::copyEmpty:
        break;
    }
    return TextCorrectionCaptureFailure::noTextTarget;
}

} // namespace TextCaptureFailureReasons

namespace TextCorrectionCaptureFailures {

UserFacingErrorCatalog::CorrectionFailure catalogueCase(TextCorrectionCaptureFailure failure)
{
    using Catalogue = UserFacingErrorCatalog::CorrectionFailure;
    switch (failure) {
    case TextCorrectionCaptureFailure::secureTextField:
        return Catalogue::secureTextField();
    case TextCorrectionCaptureFailure::automaticTextTooLong:
        return Catalogue::automaticTextTooLong();
    case TextCorrectionCaptureFailure::terminalRequiresSelection:
        return Catalogue::terminalRequiresSelection();
    case TextCorrectionCaptureFailure::terminalLineBreak:
        return Catalogue::terminalLineBreak();
    case TextCorrectionCaptureFailure::terminalPasteUnsupported:
        return Catalogue::terminalPasteUnsupported();
    case TextCorrectionCaptureFailure::applicationRestartRequired:
        return Catalogue::applicationRestartRequired();
    case TextCorrectionCaptureFailure::keyboardLayoutUnsupported:
        return Catalogue::keyboardLayoutUnsupported();
    case TextCorrectionCaptureFailure::copyUnanswered:
        return Catalogue::copyUnanswered();
    case TextCorrectionCaptureFailure::formattingAtRisk:
        return Catalogue::formattingAtRisk();
    case TextCorrectionCaptureFailure::interruptedByUser:
        return Catalogue::copyInterruptedByUser();
    case TextCorrectionCaptureFailure::noTextTarget:
        break;
    }
    return Catalogue::noTextTarget();
}

QString userMessage(TextCorrectionCaptureFailure failure)
{
    return UserFacingErrorCatalog::correction(catalogueCase(failure));
}

} // namespace TextCorrectionCaptureFailures

TextCaptureDiagnostics &TextCorrectionCaptureResult::diagnostics()
{
    if (auto *target = std::get_if<TextCorrectionTarget>(&m_value))
        return target->diagnostics;
    return std::get<Failure>(m_value).detail.diagnostics;
}

const TextCaptureDiagnostics &TextCorrectionCaptureResult::diagnostics() const
{
    return const_cast<TextCorrectionCaptureResult *>(this)->diagnostics();
}

} // namespace qorvel
