#include "capture/ChromiumPrewarmList.h"

#include "core/Preferences.h"

namespace qorvel {

QStringList ChromiumPrewarmList::identifiers() const
{
    return Preferences::chromiumAccessibilityPrewarmApps.read(m_defaults);
}

void ChromiumPrewarmList::remember(const QString &identifier)
{
    QStringList list = identifiers();
    if (!list.isEmpty() && list.first() == identifier)
        return;
    list.removeAll(identifier);
    list.prepend(identifier);
    Preferences::chromiumAccessibilityPrewarmApps.write(m_defaults, list);
}

} // namespace qorvel
