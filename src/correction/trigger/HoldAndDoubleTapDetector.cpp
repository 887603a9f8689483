#include "correction/trigger/HoldAndDoubleTapDetector.h"

#include "correction/trigger/CorrectionShortcutTiming.h"

namespace qorvel {

using namespace CorrectionShortcutTiming;

void HoldAndDoubleTapDetector::reset()
{
    *this = HoldAndDoubleTapDetector{};
}

std::optional<double> HoldAndDoubleTapDetector::holdDeadline() const
{
    if (pressedAt && !consumed)
        return *pressedAt + holdTime;
    return std::nullopt;
}

std::optional<CorrectionShortcutAction> HoldAndDoubleTapDetector::handle(
    KeyEventType type, uint16_t keyCode, uint64_t flags, bool isRepeat, double time,
    const CorrectionTriggerPreference &watched)
{
    if (!trigger || *trigger != watched) {
        reset();
        trigger = watched;
    }

    if (keyCode == globeKeyDownCode && watched.keyCode == functionKeyCode
        && (pressedAt || (firstTapAt && within(time - *firstTapAt, oneKeyDoubleTapGap))))
        return std::nullopt;

    if (keyCode != watched.keyCode) {
        // Any other key used meanwhile: the current press is neither a tap nor a hold.
        if (type == KeyEventType::keyDown || type == KeyEventType::flagsChanged) {
            firstTapAt.reset();
            consumed = true;
        }
        return std::nullopt;
    }

    bool isPress = false;
    if (watched.isModifierTrigger()) {
        if (type != KeyEventType::flagsChanged)
            return std::nullopt;
        isPress = watched.isPressed(flags);
    } else if (type == KeyEventType::keyDown) {
        isPress = true;
    } else if (type != KeyEventType::keyUp) {
        return std::nullopt;
    }

    if (isPress) {
        if (isRepeat || pressedAt)
            return std::nullopt;
        const uint64_t own = watched.modifierFlagRawValue.value_or(ModifierFlag::function);
        if ((flags & ~own) & blockingModifierKeyModifiers) {
            firstTapAt.reset();
            return std::nullopt;
        }
        pressedAt = time;
        consumed = false;
        return std::nullopt;
    }

    if (!pressedAt)
        return std::nullopt;
    const double pressTime = *pressedAt;
    pressedAt.reset();
    if (consumed || atLeast(time - pressTime, holdTime)) {
        firstTapAt.reset();
        return std::nullopt;
    }
    if (firstTapAt && within(pressTime - *firstTapAt, oneKeyDoubleTapGap)) {
        firstTapAt.reset();
        return CorrectionShortcutAction::alternate;
    }
    firstTapAt = time;
    return std::nullopt;
}

std::optional<CorrectionShortcutAction> HoldAndDoubleTapDetector::advance(double time)
{
    const auto deadline = holdDeadline();
    if (!deadline || !atLeast(time, *deadline))
        return std::nullopt;
    // The hold fired: its later release yields nothing.
    firstTapAt.reset();
    consumed = true;
    return CorrectionShortcutAction::primary;
}

} // namespace qorvel
