#pragma once

#include "model/CloudCorrectionProviding.h"

namespace qorvel {

// The correction service while no endpoint is configured: nothing is ever sent, and every text comes
// back without a result, which the engine reports as an unavailable result.
class UnconfiguredCloudCorrectionService final : public CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString, QString, CloudCorrectionModel,
                                                                   CorrectionWritingMode, CorrectionLanguage) override
    {
        co_return std::nullopt;
    }
};

} // namespace qorvel
