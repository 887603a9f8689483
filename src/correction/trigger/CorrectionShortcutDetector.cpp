#include "correction/trigger/CorrectionShortcutDetector.h"

#include "correction/trigger/CorrectionShortcutTiming.h"

namespace qorvel {

using namespace CorrectionShortcutTiming;

void CorrectionShortcutDetector::reset()
{
    *this = CorrectionShortcutDetector{};
}

std::optional<CorrectionShortcutAction> CorrectionShortcutDetector::handle(
    KeyEventType type, uint16_t keyCode, uint64_t flags, bool isRepeat, double time,
    const QList<CorrectionShortcutBinding> &currentBindings)
{
    if (currentBindings != bindings) {
        reset();
        bindings = currentBindings;
    }

    switch (type) {
    case KeyEventType::flagsChanged: {
        if (held) {
            if (keyCode != held->trigger.keyCode) {
                interrupted = true;
                pendingTap.reset();
                return std::nullopt;
            }
            if (held->trigger.isPressed(flags))
                return std::nullopt;
            const CorrectionShortcutBinding binding = *held;
            held.reset();
            // The press of a modifier shortcut completes at its release.
            if (!interrupted && within(time - heldAt, maximumModifierTap))
                return press(binding, time);
            pendingTap.reset();
            return std::nullopt;
        }
        for (const auto &binding : bindings) {
            if (!binding.trigger.isModifierTrigger() || binding.trigger.keyCode != keyCode
                || !binding.trigger.isPressed(flags))
                continue;
            // Pressed together with another modifier (Shift+trigger...): not a shortcut.
            if ((flags & ~*binding.trigger.modifierFlagRawValue) & blockingModifierKeyModifiers) {
                pendingTap.reset();
                return std::nullopt;
            }
            held = binding;
            heldAt = time;
            interrupted = false;
            return std::nullopt;
        }
        pendingTap.reset();
        return std::nullopt;
    }
    case KeyEventType::keyDown: {
        if (keyCode == globeKeyDownCode && hasFunctionGesture(time))
            return std::nullopt;
        if (held)
            interrupted = true;
        if (isRepeat)
            return std::nullopt;
        if (flags & blockingKeyDownModifiers) {
            pendingTap.reset();
            return std::nullopt;
        }
        for (const auto &binding : bindings)
            if (binding.trigger.kind == CorrectionTriggerKind::keyDown && binding.trigger.keyCode == keyCode)
                return press(binding, time);
        pendingTap.reset();
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

std::optional<CorrectionShortcutAction> CorrectionShortcutDetector::press(const CorrectionShortcutBinding &binding,
                                                                          double time)
{
    if (binding.activation == CorrectionTriggerActivation::singlePress) {
        pendingTap.reset();
        return binding.action;
    }
    if (pendingTap == binding.action && within(time - tappedAt, doubleTapWindow)) {
        pendingTap.reset();
        return binding.action;
    }
    pendingTap = binding.action;
    tappedAt = time;
    return std::nullopt;
}

// Keyboards that send a key down 179 with the fn / globe key must not break an fn gesture.
bool CorrectionShortcutDetector::hasFunctionGesture(double time) const
{
    const auto isFunctionKey = [](const CorrectionTriggerPreference &trigger) {
        return trigger.isModifierTrigger() && trigger.keyCode == functionKeyCode;
    };
    if (held && isFunctionKey(held->trigger))
        return true;
    if (!pendingTap)
        return false;
    const double elapsed = time - tappedAt;
    if (elapsed < 0 || !within(elapsed, doubleTapWindow))
        return false;
    for (const auto &binding : bindings)
        if (binding.action == *pendingTap && isFunctionKey(binding.trigger))
            return true;
    return false;
}

} // namespace qorvel
