#pragma once

#include "platform/DisplayOptions.h"

namespace qorvel::test {

// Answers as set and counts reads, so tests see that an option is read at the moment it matters.
class FakeDisplayOptions final : public DisplayOptions {
public:
    bool shouldReduceMotion() const override
    {
        ++reduceMotionReads;
        return reduceMotion;
    }
    bool shouldDifferentiateWithoutColor() const override
    {
        ++differentiateReads;
        return differentiateWithoutColor;
    }

    bool reduceMotion = false;
    bool differentiateWithoutColor = false;
    mutable int reduceMotionReads = 0;
    mutable int differentiateReads = 0;
};

} // namespace qorvel::test
