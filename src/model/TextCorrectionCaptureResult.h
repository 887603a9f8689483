#pragma once

#include "model/TextCorrectionTarget.h"
#include "model/UserFacingErrorCatalog.h"

#include <QString>

#include <optional>
#include <variant>

namespace qorvel {

// The kind of a failed capture: it selects the sentence the user is shown.
enum class TextCorrectionCaptureFailure {
    noTextTarget,
    secureTextField,
    automaticTextTooLong,
    terminalRequiresSelection,
    // A terminal whose selection holds a line break: pasted, it could run as a command.
    terminalLineBreak,
    // A terminal with no paste key Qorvel knows it would not pass to its program.
    terminalPasteUnsupported,
    // An application that shows its fields to accessibility clients only when accessibility was on
    // at its start (Chromium and the applications built on it).
    applicationRestartRequired,
    // A keyboard layout with no Latin letters: no application takes a command keystroke there.
    keyboardLayoutUnsupported,
    // The application did not answer our Copy in time: busy, not a missing field.
    copyUnanswered,
    // A rich field that can neither be corrected where its words stand nor take its own rich text
    // back with the words changed: nothing is sent.
    formattingAtRisk,
    // The user typed, clicked or held a key while the text was copied: what was copied may not be the
    // field's, and nothing is sent.
    interruptedByUser,
};

// Why a capture failed, for the diagnostics log. Each reason always comes with the same kind.
enum class TextCaptureFailureReason {
    noFrontmostApplication,
    focusUnavailable,
    secureField,
    fullFieldRefused,
    terminal,
    copyUnanswered,
    copyEmpty,
    textTooLong,
    terminalLineBreak,
    terminalPasteUnsupported,
    accessibilityRestartRequired,
    keyboardLayoutUnsupported,
    formattingNotKept,
    userInterrupted,
};

namespace TextCaptureFailureReasons {
QString rawValue(TextCaptureFailureReason reason);
// Exactly the raw values of the reasons; anything else (another letter case, hyphens) gives none.
std::optional<TextCaptureFailureReason> fromRawValue(const QString &raw);
TextCorrectionCaptureFailure kind(TextCaptureFailureReason reason);
} // namespace TextCaptureFailureReasons

namespace TextCorrectionCaptureFailures {
UserFacingErrorCatalog::CorrectionFailure catalogueCase(TextCorrectionCaptureFailure failure);
QString userMessage(TextCorrectionCaptureFailure failure);
} // namespace TextCorrectionCaptureFailures

struct TextCaptureFailureDetail {
    TextCaptureFailureReason reason = TextCaptureFailureReason::focusUnavailable;
    // The application the capture was aimed at; absent when there was none or it has no id.
    std::optional<QString> appBundleIdentifier;
    // Defaults when the capture failed before its first copy.
    TextCaptureDiagnostics diagnostics;

    bool operator==(const TextCaptureFailureDetail &) const = default;
};

// What a capture gives: a target, or a failure with its kind and detail.
class TextCorrectionCaptureResult {
public:
    struct Failure {
        TextCorrectionCaptureFailure kind = TextCorrectionCaptureFailure::noTextTarget;
        TextCaptureFailureDetail detail;
        bool operator==(const Failure &) const = default;
    };

    // A failure without a target ("focus_unavailable"); tasks need a default value.
    TextCorrectionCaptureResult() : m_value(Failure{}) {}
    static TextCorrectionCaptureResult target(TextCorrectionTarget target) { return {std::move(target)}; }
    static TextCorrectionCaptureResult failure(TextCorrectionCaptureFailure kind, TextCaptureFailureDetail detail)
    {
        return {Failure{kind, std::move(detail)}};
    }

    bool isTarget() const { return std::holds_alternative<TextCorrectionTarget>(m_value); }
    const TextCorrectionTarget *asTarget() const { return std::get_if<TextCorrectionTarget>(&m_value); }
    TextCorrectionTarget *asTarget() { return std::get_if<TextCorrectionTarget>(&m_value); }
    const Failure *asFailure() const { return std::get_if<Failure>(&m_value); }
    // The diagnostics of the target or of the failure detail, alike.
    TextCaptureDiagnostics &diagnostics();
    const TextCaptureDiagnostics &diagnostics() const;

    bool operator==(const TextCorrectionCaptureResult &) const = default;

private:
    TextCorrectionCaptureResult(std::variant<TextCorrectionTarget, Failure> value) : m_value(std::move(value)) {}
    std::variant<TextCorrectionTarget, Failure> m_value;
};

} // namespace qorvel
