#include "model/CorrectionEngineMode.h"

#include "core/Preferences.h"
#include "model/CloudCorrectionModel.h"

namespace qorvel::CorrectionEngineMode {

void migrateStoredPreference(UserDefaults &defaults)
{
    // Always written back, so the key holds one of today's raw values from here on (a missing or
    // wrong-typed value becomes the default speed, a legacy identifier its current speed).
    Preferences::cloudModel.write(defaults, CloudCorrectionModel::current(defaults).rawValue());

    const auto &marker = Preferences::cloudFastDefaultMigrationApplied;
    if (!marker.read(defaults))
        marker.write(defaults, true);

    Preferences::correctionEngine.write(defaults, QString(Preferences::correctionEngine.fallback));
    Preferences::localEngineEnabled.remove(defaults);
    Preferences::automaticLocalFallback.remove(defaults);
}

} // namespace qorvel::CorrectionEngineMode
