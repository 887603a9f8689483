#pragma once

#include "model/CorrectionShortcutAction.h"
#include "model/CorrectionTriggerPreference.h"
#include "platform/KeyEventSource.h"

#include <optional>

namespace qorvel {

// The one-key option: the main shortcut's key alone serves both modes. Holding it yields the main
// action (reported by `advance` once the hold deadline passes), a quick double tap the other.
struct HoldAndDoubleTapDetector {
    std::optional<CorrectionTriggerPreference> trigger;
    std::optional<double> pressedAt;
    // Release time of a first short tap.
    std::optional<double> firstTapAt;
    // The current press may no longer count as a tap or a hold.
    bool consumed = false;

    // When the current press becomes a hold; none without a press or once it is consumed.
    std::optional<double> holdDeadline() const;

    // Yields alternate when a double tap completes; never primary.
    std::optional<CorrectionShortcutAction> handle(KeyEventType type, uint16_t keyCode, uint64_t flags,
                                                   bool isRepeat, double time,
                                                   const CorrectionTriggerPreference &watched);
    // Yields primary once the hold deadline has passed (the owner runs a timer for it).
    std::optional<CorrectionShortcutAction> advance(double time);
    void reset();
};

} // namespace qorvel
