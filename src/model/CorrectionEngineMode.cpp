#include "model/CorrectionEngineMode.h"

#include "core/UserDefaults.h"
#include "model/CloudCorrectionModel.h"

namespace qorvel::CorrectionEngineMode {

void migrateStoredPreference(UserDefaults &defaults)
{
    // Always written back, so the key holds one of today's raw values from here on (a missing or
    // wrong-typed value becomes the default speed, a legacy identifier its current speed).
    const QString modelKey = CloudCorrectionModel::preferenceKey();
    defaults.setString(modelKey, CloudCorrectionModel::storedValue(defaults.string(modelKey)).rawValue());

    const QString markerKey = QStringLiteral("qorvelCloudFastDefaultMigrationApplied");
    if (!defaults.boolValue(markerKey).value_or(false))
        defaults.setBool(markerKey, true);

    defaults.setString(QStringLiteral("correctionEngine"), QStringLiteral("cloudFast"));
    defaults.remove(QStringLiteral("localEngineEnabled"));
    defaults.remove(QStringLiteral("automaticLocalFallback"));
}

} // namespace qorvel::CorrectionEngineMode
