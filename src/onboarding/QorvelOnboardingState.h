#pragma once

#include <QString>

namespace qorvel {

class UserDefaults;

// Whether the first-run onboarding has been completed.
namespace QorvelOnboardingState {

// The stored completed version (0 when absent or not an integer) is 1 or more.
bool isCompleted(const UserDefaults &defaults);
// Writes 1.
void markCompleted(UserDefaults &defaults);

} // namespace QorvelOnboardingState

} // namespace qorvel
