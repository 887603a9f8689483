#pragma once

#include "model/CloudCorrectionModel.h"
#include "model/CorrectionLanguage.h"
#include "model/CorrectionWritingMode.h"

namespace qorvel {

// Speed, writing mode and language of one correction run; part of the key of kept results.
struct CorrectionPipelineConfiguration {
    CloudCorrectionModel cloudModel;
    CorrectionWritingMode writingMode;
    CorrectionLanguage language;

    bool operator==(const CorrectionPipelineConfiguration &other) const
    {
        return cloudModel.value() == other.cloudModel.value() && writingMode.value() == other.writingMode.value()
            && language.value() == other.language.value();
    }
};

inline size_t qHash(const CorrectionPipelineConfiguration &configuration, size_t seed = 0) noexcept
{
    return qHashMulti(seed, configuration.cloudModel, configuration.writingMode, configuration.language);
}

} // namespace qorvel
