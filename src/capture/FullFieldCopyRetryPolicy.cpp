#include "capture/FullFieldCopyRetryPolicy.h"

namespace qorvel {

FullFieldCopyRetryPolicy::RecoveryAction FullFieldCopyRetryPolicy::recoveryAction(
    const std::optional<QString> &firstCopy, const std::optional<QString> &expectedText)
{
    if (!firstCopy || firstCopy->trimmed().isEmpty())
        return RecoveryAction::retryCopy;
    if (!expectedText)
        return RecoveryAction::none;
    // Canonically equivalent texts are the same text, whatever form the application copied.
    if (firstCopy->normalized(QString::NormalizationForm_D) == expectedText->normalized(QString::NormalizationForm_D))
        return RecoveryAction::none;
    return RecoveryAction::reselect;
}

} // namespace qorvel
