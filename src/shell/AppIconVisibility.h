#pragma once

namespace qorvel {

class UserDefaults;

// How the application rests between windows. On Linux "regular" means its windows appear in the
// taskbar and the window switcher; "accessory" keeps them out (the tray icon is then its only face).
enum class ActivationPolicy { regular, accessory };

// The rules that decide whether the tray icon and the taskbar entries are shown.
namespace AppIconVisibility {

// The tray icon's switch; shown when unset or of another type.
bool showsMenuBarIcon(const UserDefaults &defaults);
// The taskbar switch; hidden when unset or of another type.
bool showsDockIcon(const UserDefaults &defaults);
ActivationPolicy restingActivationPolicy(const UserDefaults &defaults);
// Opening the running application again shows settings rather than the popover.
bool reopenShowsSettings(const UserDefaults &defaults);

} // namespace AppIconVisibility

} // namespace qorvel
