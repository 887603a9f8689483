#pragma once

#include <cstdint>

// Gesture limits shared by the shortcut detectors. Times are seconds of the uptime clock.
namespace qorvel::CorrectionShortcutTiming {

// A modifier shortcut fires only if released at most this long after it went down.
inline constexpr double maximumModifierTap = 1.2;
// Second tap of a double-tap shortcut at most this long after the first.
inline constexpr double doubleTapWindow = 0.55;
// One-key option: held this long yields the main action; a shorter press is a tap.
inline constexpr double holdTime = 0.4;
// One-key option: the second press begins at most this long after the first tap's release.
inline constexpr double oneKeyDoubleTapGap = 0.3;
// Key events stay ignored this long after a shortcut recorder finished.
inline constexpr double recorderGrace = 0.6;

inline constexpr uint16_t functionKeyCode = 63;
// Key down some keyboards send for the fn / globe key along with its modifier change.
inline constexpr uint16_t globeKeyDownCode = 179;

// Shift, Control, Option, Command block a key-down shortcut.
inline constexpr uint64_t blockingKeyDownModifiers = 0x1E0000;
// Fn and the same four block a modifier shortcut; Caps Lock never blocks.
inline constexpr uint64_t blockingModifierKeyModifiers = 0x9E0000;

// Clock readings are sums of doubles: a gap that is exactly a limit must count as within it.
inline constexpr double tolerance = 1e-9;
inline bool within(double elapsed, double limit) { return elapsed <= limit + tolerance; }
inline bool atLeast(double elapsed, double limit) { return elapsed >= limit - tolerance; }

} // namespace qorvel::CorrectionShortcutTiming
