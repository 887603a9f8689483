#pragma once

#include "platform/Accessibility.h"

#include <atspi/atspi.h>

namespace qorvel {

// The error of one libatspi call, freed with the holder.
struct GErrorHolder {
    GError *error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder &) = delete;
    GErrorHolder &operator=(const GErrorHolder &) = delete;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    GError **out() { return &error; }
    bool failed() const { return error != nullptr; }
};

// An element holding `accessible`; takes over the reference the caller holds.
AXElement wrapAccessible(AtspiAccessible *accessible);

// The session's accessibility switch (org.a11y.Status IsEnabled): applications expose their trees
// only while it is on. It is the permission the user grants ("Allow"), so it is only read here: a
// switch the user turned off stays off.
bool accessibilitySwitchIsOn(int timeoutMs);

} // namespace qorvel
