#pragma once

#include "model/UserFacingErrorCatalog.h"

#include <QString>

#include <optional>

namespace qorvel {

// What a paste-back gives: pasted, or why not.
enum class TextCorrectionApplicationResult {
    applied,
    applicationChanged,
    selectedTextChanged,
    verificationCopyUnanswered,
    pasteFailed,
};

namespace TextCorrectionApplicationResults {
// The catalogue case of the sentence the user is shown; none for `applied`.
std::optional<UserFacingErrorCatalog::CorrectionFailure> catalogueCase(TextCorrectionApplicationResult result);
// The sentence the user is shown; none for `applied`.
std::optional<QString> userMessage(TextCorrectionApplicationResult result);
// The snake_case reason for the diagnostics log; none for `applied`.
std::optional<QString> diagnosticReason(TextCorrectionApplicationResult result);
} // namespace TextCorrectionApplicationResults

} // namespace qorvel
