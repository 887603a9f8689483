#pragma once

#include <QString>

namespace qorvel {

// What keeps the process from watching the keyboard and sending keystrokes; `none` when nothing does.
// Only `accessibilityDisabled` can be fixed from inside the session (the Allow button, or the
// desktop's accessibility settings); the others need another session or X server.
enum class InputPermissionBlocker {
    none,
    waylandSession,
    noDisplay,
    missingInputExtension, // XInput 2.1 or later
    missingTestExtension, // XTest
    accessibilityBusUnavailable,
    accessibilityDisabled,
};

// The process's permission to watch keys and inject keystrokes: on X11, a reachable display with
// XInput2 >= 2.1 and XTest, and the session's accessibility bus switched on.
class InputPermission {
public:
    virtual ~InputPermission() = default;

    // Read anew at every call.
    virtual InputPermissionBlocker blocker() = 0;
    bool isTrusted() { return blocker() == InputPermissionBlocker::none; }

    // Asks the system to grant the permission where it can (turns the accessibility bus on).
    // Returns whether it was already granted when asked.
    virtual bool requestTrust() = 0;

    // Opens the place where the user can grant the permission by hand. Returns whether something
    // was opened.
    virtual bool openSettings() = 0;

    static InputPermission &system();

    // A sentence for the permission row that says why the permission is missing and what the user can
    // do about it; empty for `none`.
    static QString explanation(InputPermissionBlocker blocker);
    // Whether a button of this session can remove the blocker (turning accessibility on); the other
    // blockers need another session, X server or package.
    static bool isGrantableInSession(InputPermissionBlocker blocker)
    {
        return blocker == InputPermissionBlocker::accessibilityDisabled;
    }
};

} // namespace qorvel
