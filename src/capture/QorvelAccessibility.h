#pragma once

#include "platform/Announcer.h"

#include <QString>

namespace qorvel {

// The announcement levels of screen readers.
enum class AnnouncementPriority { low = 10, medium = 50, high = 90 };

class QorvelAccessibility {
public:
    // Speaks `text` to screen-reader users; does nothing before the application object exists.
    static void announce(const QString &text, AnnouncementPriority priority,
                         Announcer &announcer = Announcer::system());

    // Linux desktops have no "differentiate without colour" option, so colour alone is never
    // replaced by shapes.
    static bool shouldDifferentiateWithoutColor() { return false; }
};

} // namespace qorvel
