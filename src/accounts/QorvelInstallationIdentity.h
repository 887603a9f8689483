#pragma once

#include <QString>

namespace qorvel {

class UserDefaults;

// A random identifier of this installation (a version-4 UUID in lower case), sent at sign-up and
// sign-in. Kept in the preferences and never removed, not even at sign-out.
namespace QorvelInstallationIdentity {

// The stored identifier when it is a version-4 UUID (either case; returned in lower case, stored
// unchanged); otherwise a new one, which is stored.
QString value(UserDefaults &defaults);

} // namespace QorvelInstallationIdentity

} // namespace qorvel
