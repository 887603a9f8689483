#include "shell/AppIconVisibility.h"

#include "core/UserDefaults.h"

namespace qorvel::AppIconVisibility {

bool showsMenuBarIcon(const UserDefaults &defaults)
{
    return defaults.boolValue(QStringLiteral("showMenuBarIcon")).value_or(true);
}

bool showsDockIcon(const UserDefaults &defaults)
{
    return defaults.boolValue(QStringLiteral("showDockIcon")).value_or(false);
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
