#include "capture/CorrectionTargetGuard.h"

#include "model/CorrectionTextIntegrity.h"

namespace qorvel {

std::optional<CorrectionTargetGuard::InvalidationReason> CorrectionTargetGuard::invalidationReason(
    qint32 capturedPID, std::optional<qint32> currentPID, const QString &capturedText,
    const std::optional<QString> &currentText)
{
    if (!currentPID || *currentPID != capturedPID)
        return InvalidationReason::applicationChanged;
    if (!currentText)
        return InvalidationReason::verificationCopyUnanswered;
    if (!CorrectionTextIntegrity::isEquivalent(*currentText, capturedText))
        return InvalidationReason::selectedTextChanged;
    return std::nullopt;
}

} // namespace qorvel
