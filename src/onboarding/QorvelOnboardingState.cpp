#include "onboarding/QorvelOnboardingState.h"

#include "core/UserDefaults.h"

namespace qorvel::QorvelOnboardingState {

bool isCompleted(const UserDefaults &defaults)
{
    return defaults.integer(completedVersionKey()).value_or(0) >= 1;
}

void markCompleted(UserDefaults &defaults)
{
    defaults.setInteger(completedVersionKey(), 1);
}

} // namespace qorvel::QorvelOnboardingState
