#include "correction/toast/CompactCorrectionPresentation.h"

namespace qorvel {

std::optional<CompactCorrectionPresentation>
CompactCorrectionPresentation::storedValue(const std::optional<QString> &stored)
{
    if (!stored)
        return std::nullopt;
    for (CompactCorrectionPresentation presentation : allCases())
        if (presentation.rawValue() == *stored)
            return presentation;
    return std::nullopt;
}

CompactCorrectionPresentation CompactCorrectionPresentation::effectiveValue(bool previewEnabled,
                                                                            const std::optional<QString> &storedRawValue)
{
    if (previewEnabled)
        return notch;
    return storedValue(storedRawValue).value_or(notch);
}

} // namespace qorvel
