#pragma once

namespace qorvel {

// While we post keystrokes, the key monitor sees them in the raw event stream like any other (they
// come from the same XTest device as xdotool's), so it ignores events while this is active rather
// than filtering by device.
class SyntheticInput {
public:
    static bool isActive();

    // Marks the span of one injection; nests.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
    };
};

} // namespace qorvel
