#include "model/TextCorrectionApplicationResult.h"

#include "model/UserFacingErrorCatalog.h"

namespace qorvel::TextCorrectionApplicationResults {

using Result = TextCorrectionApplicationResult;
using Catalogue = UserFacingErrorCatalog::CorrectionFailure;

std::optional<Catalogue> catalogueCase(TextCorrectionApplicationResult result)
{
    switch (result) {
    case Result::applied:
        return std::nullopt;
    case Result::applicationChanged:
        return Catalogue::applicationChanged();
    case Result::selectedTextChanged:
        return Catalogue::textChanged();
    case Result::verificationCopyUnanswered:
        return Catalogue::verificationUnanswered();
    case Result::pasteFailed:
        return Catalogue::pasteFailed();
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
        return std::nullopt;
    case Result::applicationChanged:
        return QStringLiteral("application_changed");
    case Result::selectedTextChanged:
        return QStringLiteral("verification_text_differs");
    case Result::verificationCopyUnanswered:
        return QStringLiteral("verification_copy_unanswered");
    case Result::pasteFailed:
        return QStringLiteral("paste_failed");
    }
    return std::nullopt;
}

} // namespace qorvel::TextCorrectionApplicationResults
