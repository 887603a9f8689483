#pragma once

#include "correction/toast/CompactCorrectionPresentation.h"
#include "correction/toast/CorrectionToastStatusKind.h"

#include <optional>

namespace qorvel {

struct CompactCorrectionToastTiming {
    // Seconds a compact toast stays; none: until it is replaced or dismissed.
    static std::optional<double> dismissDelay(CompactCorrectionFeedbackState state,
                                              CompactCorrectionPresentation presentation)
    {
        switch (state) {
        case CompactCorrectionFeedbackState::processing: return std::nullopt;
        case CompactCorrectionFeedbackState::success:
            return presentation == CompactCorrectionPresentation::mini ? 0.7 : 1.2;
        case CompactCorrectionFeedbackState::error: return 4.5;
        }
        return std::nullopt;
    }
};

} // namespace qorvel
