#pragma once

#include "core/Preferences.h"
#include "model/CloudCorrectionModel.h"
#include "model/CorrectionLanguage.h"
#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionWritingMode.h"

#include <QHashFunctions>

#include <tuple>

namespace qorvel {

// Speed, writing mode and language of one correction run: what the request asks the service for, and
// part of the key of kept results. An option of the correction is a field here, listed in `tie()`
// and read in `fromPreferences`; the wire encoder writes it.
struct CorrectionPipelineConfiguration {
    CloudCorrectionModel cloudModel;
    CorrectionWritingMode writingMode;
    CorrectionLanguage language;

    // The options as the user set them, for a run started by `action` (the second shortcut corrects
    // in the opposite of the main mode).
    static CorrectionPipelineConfiguration fromPreferences(const UserDefaults &defaults,
                                                           CorrectionShortcutAction action)
    {
        return {CloudCorrectionModel::current(defaults), action.writingMode(CorrectionWritingMode::current(defaults)),
                CorrectionLanguage::current(defaults)};
    }

    // Every field, so that equality and hashing never miss one.
    auto tie() const { return std::tie(cloudModel, writingMode, language); }

    bool operator==(const CorrectionPipelineConfiguration &other) const { return tie() == other.tie(); }
};

inline size_t qHash(const CorrectionPipelineConfiguration &configuration, size_t seed = 0) noexcept
{
    return std::apply([seed](const auto &...fields) { return qHashMulti(seed, fields...); }, configuration.tie());
}

} // namespace qorvel
