#pragma once

#include <optional>

namespace qorvel {

namespace EarlySplashTiming {

// The splash stays at least this long from the moment its window was made.
inline constexpr double minimumDisplayDuration = 2.0;
// How long "Ready to correct" stays before the splash closes.
inline constexpr double readyPhaseDuration = 0.65;

// Seconds the splash must still stay up: none without a show time, the whole minimum when the clock
// went backwards.
inline double remainingDisplayDuration(std::optional<double> shownAtUptime, double currentUptime)
{
    if (!shownAtUptime)
        return 0;
    const double elapsed = currentUptime - *shownAtUptime;
    if (elapsed < 0)
        return minimumDisplayDuration;
    return elapsed >= minimumDisplayDuration ? 0 : minimumDisplayDuration - elapsed;
}

} // namespace EarlySplashTiming

namespace EarlySplashReadiness {

// "Ready to correct" is shown only when nothing is left for the user to do.
inline bool shouldShowReady(bool isOnboardingPresented, bool isSignedIn, bool isEngineConfigured,
                            bool permissionsGranted)
{
    return !isOnboardingPresented && isSignedIn && isEngineConfigured && permissionsGranted;
}

} // namespace EarlySplashReadiness

} // namespace qorvel
