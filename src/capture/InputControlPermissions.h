#pragma once

#include "capture/InputPermissionState.h"
#include "platform/InputPermission.h"

namespace qorvel {

// The process's input permission, read anew at each use. Every call takes the permission port, the
// system's by default, so the logic runs against a fake in tests.
class InputControlPermissions {
public:
    static bool accessibilityGranted(InputPermission &permission);
    static InputPermissionState state(InputPermission &permission);
    static bool areGranted(InputPermission &permission);

    // Why the permission is missing, as a sentence for the permission row; empty when granted.
    static QString unavailableReason(InputPermission &permission);

    // Asks the system to grant it (on X11: turns the accessibility bus on where that is what is missing).
    static void request(InputPermissionKind kind, InputPermission &permission);
    // Opens the desktop's accessibility settings, or the README's Permissions section.
    static void openSettings(InputPermissionKind kind, InputPermission &permission);
};

} // namespace qorvel
