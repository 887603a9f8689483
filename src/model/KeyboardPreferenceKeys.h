#pragma once

#include <QLatin1StringView>

// User-defaults keys of the trigger and keyboard preferences. Nothing registers defaults: every
// reader applies its own.
namespace qorvel::KeyboardPreferenceKeys {

// JSON of the main shortcut's trigger.
inline constexpr QLatin1StringView correctionTriggerPreference{"correctionTriggerPreference"};
// Older single named key, read only when no JSON trigger is stored; never written.
inline constexpr QLatin1StringView correctionTriggerKey{"correctionTriggerKey"};
inline constexpr QLatin1StringView correctionTriggerActivation{"correctionTriggerActivation"};
// JSON of the second shortcut; the empty string means none.
inline constexpr QLatin1StringView alternateCorrectionTriggerPreference{"alternateCorrectionTriggerPreference"};
inline constexpr QLatin1StringView alternateCorrectionTriggerActivation{"alternateCorrectionTriggerActivation"};
// One key for both modes: hold for the main one, double tap for the other.
inline constexpr QLatin1StringView experimentalHoldAndDoubleTap{"experimentalHoldAndDoubleTap"};
inline constexpr QLatin1StringView physicalKeyboardLayout{"physicalKeyboardLayout"};

} // namespace qorvel::KeyboardPreferenceKeys
