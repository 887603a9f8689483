#include "capture/CommandKeystrokes.h"

#include "capture/CommandShortcutResolver.h"
#include "core/Logging.h"

namespace qorvel {

CommandKeystrokes::CommandKeystrokes(KeyboardLayout &layout, KeystrokePoster &poster, Sleeper &sleeper,
                                     UptimeClock &clock, std::function<PhysicalKeyboardLayout()> physicalLayout)
    : m_layout(layout), m_poster(poster), m_sleeper(sleeper), m_clock(clock),
      m_physicalLayout(std::move(physicalLayout))
{
}

QCoro::Task<QList<uint16_t>> CommandKeystrokes::waitForReleasedModifiers(CancelToken token)
{
    const double deadline = m_clock.now() + modifierReleaseWait;
    QList<uint16_t> held = m_poster.heldModifierKeys();
    while (!held.isEmpty() && m_clock.now() < deadline && !token.isCancelled()) {
        const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(modifierPollInterval, token);
        if (!ranOut)
            break;
        held = m_poster.heldModifierKeys();
    }
    co_return held;
}

namespace {
// Releases of modifiers still held after the wait, so the target sees only our keys.
QList<SyntheticKeyEvent> releases(const QList<uint16_t> &held)
{
    QList<SyntheticKeyEvent> events;
    for (uint16_t key : held)
        events.append({key, false});
    return events;
}
} // namespace

QCoro::Task<bool> CommandKeystrokes::sendCommandShortcut(EditingCommandShortcut shortcut, KeystrokeForm form,
                                                         CancelToken token)
{
    if (form == KeystrokeForm::terminal && shortcut == EditingCommandShortcut::selectAll) {
        qCWarning(logCategory("TextInsertion")) << "Select All is never sent to a terminal";
        co_return false;
    }
    const PhysicalKeyboardLayout physical =
        m_physicalLayout ? m_physicalLayout() : PhysicalKeyboardLayout::automatic;
    const auto code = CommandShortcutResolver::keyCode(
        shortcut, physical, [this] { return m_layout.currentLayout(); },
        [this] { return m_layout.asciiCapableLayout(); });
    if (!code) {
        qCCritical(logCategory("TextInsertion"))
            << "Unable to resolve a command shortcut for the current keyboard layout";
        co_return false;
    }

    QList<SyntheticKeyEvent> events = releases(co_await waitForReleasedModifiers(token));
    const bool shifted = form == KeystrokeForm::terminal;
    events.append({ModifierKey::control, true});
    if (shifted)
        events.append({ModifierKey::shift, true});
    events.append({*code, true});
    events.append({*code, false});
    if (shifted)
        events.append({ModifierKey::shift, false});
    events.append({ModifierKey::control, false});
    co_return m_poster.post(events);
}

QCoro::Task<bool> CommandKeystrokes::sendKey(uint16_t virtualKey, bool withoutModifiers, CancelToken token)
{
    QList<SyntheticKeyEvent> events;
    if (withoutModifiers)
        events = releases(co_await waitForReleasedModifiers(token));
    events.append({virtualKey, true});
    events.append({virtualKey, false});
    co_return m_poster.post(events);
}

QCoro::Task<void> CommandKeystrokes::collapseSelection(bool withoutModifiers, CancelToken token)
{
    co_await sendKey(rightArrowKeyCode, withoutModifiers, token);
}

} // namespace qorvel
