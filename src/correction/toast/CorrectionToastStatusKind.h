#pragma once

#include "model/CorrectionWritingMode.h"

#include <QString>

#include <optional>

namespace qorvel {

// The three states a compact toast can report, without their payloads.
enum class CompactCorrectionFeedbackState { processing, success, error };

// What one status line shows.
class CorrectionToastStatusKind {
public:
    enum class Case { processing, success, error };

    static CorrectionToastStatusKind processing(std::optional<CorrectionWritingMode> writingMode = std::nullopt);
    static CorrectionToastStatusKind success(std::optional<QString> routingNotice = std::nullopt,
                                             std::optional<CorrectionWritingMode> writingMode = std::nullopt);
    static CorrectionToastStatusKind error(QString message);

    Case kind() const { return m_case; }
    std::optional<CorrectionWritingMode> writingMode() const { return m_writingMode; }
    // Success only.
    std::optional<QString> routingNotice() const { return m_routingNotice; }
    // Error only.
    QString message() const { return m_message; }

    CompactCorrectionFeedbackState feedbackState() const;

    bool operator==(const CorrectionToastStatusKind &other) const;

private:
    Case m_case = Case::processing;
    std::optional<CorrectionWritingMode> m_writingMode;
    std::optional<QString> m_routingNotice;
    QString m_message;
};

} // namespace qorvel
