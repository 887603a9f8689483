#pragma once

namespace qorvel {

class ApplicationEventMonitor;
class Sleeper;
class UptimeClock;
class UserDefaults;
struct CorrectionShortcutCapture;

// What the shortcut controls read and write: the stored shortcuts, the application's key events
// while a recording runs, the application-wide recording lock and the clocks of its time-out.
struct CorrectionShortcutEnvironment {
    UserDefaults *defaults = nullptr;
    ApplicationEventMonitor *events = nullptr;
    CorrectionShortcutCapture *shortcutCapture = nullptr;
    const UptimeClock *uptime = nullptr;
    Sleeper *sleeper = nullptr;
};

} // namespace qorvel
