#include "correction/trigger/CorrectionShortcutCapture.h"

#include "correction/trigger/CorrectionShortcutTiming.h"

namespace qorvel {

bool CorrectionShortcutCapture::isSuppressed(const UptimeClock &clock) const
{
    return owner.has_value() || clock.now() < suppressUntil;
}

void CorrectionShortcutCapture::finish(const QUuid &recorder, const UptimeClock &clock)
{
    if (!owner || *owner != recorder)
        return;
    owner.reset();
    suppressUntil = clock.now() + CorrectionShortcutTiming::recorderGrace;
}

} // namespace qorvel
