#pragma once

#include "platform/Announcer.h"
#include "platform/DisplayOptions.h"

#include <QString>

namespace qorvel {

// The announcement levels of screen readers.
enum class AnnouncementPriority { low = 10, medium = 50, high = 90 };

class QorvelAccessibility {
public:
    // Speaks `text` to screen-reader users; does nothing before the application object exists.
    static void announce(const QString &text, AnnouncementPriority priority,
                         Announcer &announcer);

    // Whether colour alone must be backed by shapes; the desktop's display options decide.
    static bool shouldDifferentiateWithoutColor(const DisplayOptions &options)
    {
        return options.shouldDifferentiateWithoutColor();
    }
};

} // namespace qorvel
