#pragma once

#include <functional>

namespace qorvel {

// While we post keystrokes, the key monitor sees them in the raw event stream like any other (they
// come from the same XTest device as xdotool's), so it ignores events while this is active rather
// than filtering by device.
class SyntheticInput {
public:
    static bool isActive();

    // Marks the span of one injection; nests. When the outermost span ends, the drain hooks run
    // while it is still active, so a monitor takes in (and drops) the events of our keystrokes that
    // are still on their way to it before anyone else's keys count again.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };

    // Registers a hook run at the end of each outermost span; returns its handle for removal.
    static int addDrainHook(std::function<void()> hook);
    static void removeDrainHook(int handle);
};

} // namespace qorvel
