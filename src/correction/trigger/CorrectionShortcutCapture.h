#pragma once

#include "core/Clock.h"

#include <QUuid>

#include <optional>

namespace qorvel {

// The one application-wide lock of the shortcut recorders: while a recorder captures a new
// shortcut, and for a short grace after it stops, the correction engine ignores every key event,
// so recording a key never starts a correction. The recorders and the engine are given the same
// instance. Main thread only.
struct CorrectionShortcutCapture {
    // The recorder capturing now. A recorder takes the lock by setting its own fresh identity, and
    // only while this is empty (a second recorder does not start while another records).
    std::optional<QUuid> owner;
    // Uptime until which key events stay ignored after a recording ended.
    double suppressUntil = 0;

    bool isSuppressed(const UptimeClock &clock) const;
    // Frees the lock and starts the grace period, only for the current owner.
    void finish(const QUuid &recorder, const UptimeClock &clock);

    // The application's lock.
    static CorrectionShortcutCapture &shared();
};

} // namespace qorvel
