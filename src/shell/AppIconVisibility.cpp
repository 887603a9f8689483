#include "shell/AppIconVisibility.h"

#include "core/Preferences.h"

namespace qorvel::AppIconVisibility {

bool showsMenuBarIcon(const UserDefaults &defaults)
{
    return Preferences::showMenuBarIcon.read(defaults);
}

bool showsDockIcon(const UserDefaults &defaults)
{
    return Preferences::showDockIcon.read(defaults);
}

ActivationPolicy restingActivationPolicy(const UserDefaults &defaults)
{
    return showsDockIcon(defaults) ? ActivationPolicy::regular : ActivationPolicy::accessory;
}

bool reopenShowsSettings(const UserDefaults &defaults)
{
    return showsDockIcon(defaults) || !showsMenuBarIcon(defaults);
}

} // namespace qorvel::AppIconVisibility
