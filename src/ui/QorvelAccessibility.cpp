#include "ui/QorvelAccessibility.h"

#include <QCoreApplication>

namespace qorvel {

void QorvelAccessibility::announce(const QString &text, AnnouncementPriority priority, Announcer &announcer)
{
    if (!QCoreApplication::instance())
        return;
    announcer.announce(text, int(priority));
}

} // namespace qorvel
