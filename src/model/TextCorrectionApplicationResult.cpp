#include "model/TextCorrectionApplicationResult.h"

#include "model/UserFacingErrorCatalog.h"

namespace qorvel::TextCorrectionApplicationResults {

using Result = TextCorrectionApplicationResult;
using Catalogue = UserFacingErrorCatalog::CorrectionFailure;

std::optional<QString> userMessage(TextCorrectionApplicationResult result)
{
    switch (result) {
    case Result::applied:
        return std::nullopt;
    case Result::applicationChanged:
        return UserFacingErrorCatalog::correction(Catalogue::applicationChanged());
    case Result::selectedTextChanged:
        return UserFacingErrorCatalog::correction(Catalogue::textChanged());
    case Result::verificationCopyUnanswered:
        return UserFacingErrorCatalog::correction(Catalogue::verificationUnanswered());
    case Result::pasteFailed:
        return UserFacingErrorCatalog::correction(Catalogue::pasteFailed());
    }
    return std::nullopt;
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
