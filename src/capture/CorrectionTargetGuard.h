#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// Decides, just before a paste, whether the captured target is still the one in front of the user.
class CorrectionTargetGuard {
public:
    CorrectionTargetGuard() = delete;

    enum class InvalidationReason { applicationChanged, selectedTextChanged, verificationCopyUnanswered };

    // None when the same process is in front and the verification copy is the captured text (whole,
    // untrimmed, compared under canonical equivalence).
    static std::optional<InvalidationReason> invalidationReason(qint32 capturedPID, std::optional<qint32> currentPID,
                                                                const QString &capturedText,
                                                                const std::optional<QString> &currentText);
};

} // namespace qorvel
