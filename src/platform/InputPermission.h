#pragma once

#include <QObject>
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
class InputPermission : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~InputPermission() override = default;

    // Read anew at every call.
    virtual InputPermissionBlocker blocker() = 0;
    bool isTrusted() { return blocker() == InputPermissionBlocker::none; }

    // Asks the system to grant the permission where it can (turns the accessibility bus on).
    // Returns whether it was already granted when asked.
    virtual bool requestTrust() = 0;

    // Opens the place where the user can grant the permission by hand. Returns whether something
    // was opened.
    virtual bool openSettings() = 0;

    // Follows the session from now on: `changed` after each change it announces (the accessibility
    // switch turned on or off, its bus started or gone). The user can flip the switch at any moment,
    // not only while one of our windows is active. Calling it again does nothing.
    virtual void startWatching() {}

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
    // Whether the trigger key can still be watched: the X server serves key events without the
    // accessibility bus, so a key pressed while only the bus is missing can still be answered.
    static bool allowsKeyWatching(InputPermissionBlocker blocker)
    {
        return blocker == InputPermissionBlocker::none || blocker == InputPermissionBlocker::accessibilityDisabled
            || blocker == InputPermissionBlocker::accessibilityBusUnavailable;
    }

Q_SIGNALS:
    // The permission may have changed: read it again.
    void changed();
};

} // namespace qorvel
