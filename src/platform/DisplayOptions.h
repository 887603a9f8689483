#pragma once

namespace qorvel {

// The desktop's accessibility display options, read anew at every call.
class DisplayOptions {
public:
    virtual ~DisplayOptions() = default;

    // The user asked for less motion: windows appear and vanish in place.
    virtual bool shouldReduceMotion() const = 0;
    // The user asked for cues that do not rely on colour alone.
    virtual bool shouldDifferentiateWithoutColor() const = 0;

    static DisplayOptions &system();
};

} // namespace qorvel
