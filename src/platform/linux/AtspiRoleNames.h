#pragma once

#include <QString>

#include <atspi/atspi.h>

#include <functional>

namespace qorvel {

// The role an AT-SPI object shows, in the platform vocabulary the logic compares. `isEditable` is
// asked (a call to the object's application) only for roles that depend on it.
QString atspiRoleName(AtspiRole role, const std::function<bool()> &isEditable);

} // namespace qorvel
