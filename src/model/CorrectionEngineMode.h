#pragma once

namespace qorvel {

class UserDefaults;

namespace CorrectionEngineMode {

// Brings the stored speed preference and the legacy engine keys up to date. Runs at every launch,
// before correction monitoring starts; never fails and is idempotent.
void migrateStoredPreference(UserDefaults &defaults);

} // namespace CorrectionEngineMode

} // namespace qorvel
