#pragma once

#include "platform/DisplayOptions.h"

namespace qorvel {

// How a toast slides in and out; nothing moves when the user asked for reduced motion.
struct AccessibilityMotionPolicy {
    double presentationDuration = 0; // seconds
    double presentationOffset = 0; // points
    double dismissalDuration = 0; // seconds
    double dismissalOffset = 0; // points

    static constexpr AccessibilityMotionPolicy make(bool reduceMotion)
    {
        if (reduceMotion)
            return {};
        return {0.22, 18, 0.2, 16};
    }
    // Reads the option at the moment of the call.
    static AccessibilityMotionPolicy current(const DisplayOptions &options)
    {
        return make(options.shouldReduceMotion());
    }

    bool operator==(const AccessibilityMotionPolicy &) const = default;
};

} // namespace qorvel
