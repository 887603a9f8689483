#pragma once

#include "correction/trigger/CorrectionShortcutBinding.h"
#include "platform/KeyEventSource.h"

#include <QList>

#include <optional>

namespace qorvel {

// Turns key events into shortcut actions for the main and the optional second shortcut, each a
// key-down or modifier key firing on a single press or a double tap. Fed events and uptime readings;
// holds no timer of its own.
struct CorrectionShortcutDetector {
    QList<CorrectionShortcutBinding> bindings;
    // The modifier binding whose key is down right now.
    std::optional<CorrectionShortcutBinding> held;
    double heldAt = 0;
    // Another key was used while `held` was down.
    bool interrupted = false;
    // The action of a double-tap binding that has completed its first tap.
    std::optional<CorrectionShortcutAction> pendingTap;
    double tappedAt = 0;

    // `type` other than key down, key up or modifier change is ignored. Different bindings than the
    // last ones reset the state first.
    std::optional<CorrectionShortcutAction> handle(KeyEventType type, uint16_t keyCode, uint64_t flags,
                                                   bool isRepeat, double time,
                                                   const QList<CorrectionShortcutBinding> &currentBindings);
    void reset();

private:
    std::optional<CorrectionShortcutAction> press(const CorrectionShortcutBinding &binding, double time);
    bool hasFunctionGesture(double time) const;
};

} // namespace qorvel
