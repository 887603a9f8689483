#include "onboarding/QorvelOnboardingState.h"

#include "core/Preferences.h"

namespace qorvel::QorvelOnboardingState {

bool isCompleted(const UserDefaults &defaults)
{
    return Preferences::onboardingCompletedVersion.read(defaults) >= 1;
}

void markCompleted(UserDefaults &defaults)
{
    Preferences::onboardingCompletedVersion.write(defaults, 1);
}

} // namespace qorvel::QorvelOnboardingState
