#include "correction/toast/CorrectionToastStatusKind.h"

namespace qorvel {

CorrectionToastStatusKind CorrectionToastStatusKind::processing(std::optional<CorrectionWritingMode> writingMode)
{
    CorrectionToastStatusKind status;
    status.m_case = Case::processing;
    status.m_writingMode = writingMode;
    return status;
}

CorrectionToastStatusKind CorrectionToastStatusKind::success(std::optional<QString> routingNotice,
                                                             std::optional<CorrectionWritingMode> writingMode)
{
    CorrectionToastStatusKind status;
    status.m_case = Case::success;
    status.m_routingNotice = std::move(routingNotice);
    status.m_writingMode = writingMode;
    return status;
}

CorrectionToastStatusKind CorrectionToastStatusKind::error(QString message)
{
    CorrectionToastStatusKind status;
    status.m_case = Case::error;
    status.m_message = std::move(message);
    return status;
}

CompactCorrectionFeedbackState CorrectionToastStatusKind::feedbackState() const
{
    switch (m_case) {
    case Case::processing: return CompactCorrectionFeedbackState::processing;
    case Case::success: return CompactCorrectionFeedbackState::success;
    case Case::error: return CompactCorrectionFeedbackState::error;
    }
    return CompactCorrectionFeedbackState::processing;
}

bool CorrectionToastStatusKind::operator==(const CorrectionToastStatusKind &other) const
{
    const auto sameMode = m_writingMode.has_value() == other.m_writingMode.has_value()
        && (!m_writingMode || m_writingMode->value() == other.m_writingMode->value());
    return m_case == other.m_case && sameMode && m_routingNotice == other.m_routingNotice
        && m_message == other.m_message;
}

} // namespace qorvel
