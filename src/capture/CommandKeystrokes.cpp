#include "capture/CommandKeystrokes.h"

#include "capture/CommandShortcutResolver.h"
#include "core/Logging.h"

#include <memory>
#include <optional>

namespace qorvel {

CommandKeystrokes::CommandKeystrokes(KeyboardLayout &layout, KeystrokePoster &poster, Sleeper &sleeper,
                                     UptimeClock &clock, std::function<PhysicalKeyboardLayout()> physicalLayout)
    : m_layout(layout), m_poster(poster), m_sleeper(sleeper), m_clock(clock),
      m_physicalLayout(std::move(physicalLayout))
{
}

QCoro::Task<void> CommandKeystrokes::waitForReleasedModifiers(CancelToken token)
{
    const double deadline = m_clock.now() + modifierReleaseWait;
    while (!m_poster.heldModifierKeys().isEmpty() && m_clock.now() < deadline && !token.isCancelled()) {
        const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(modifierPollInterval, token);
        if (!ranOut)
            break;
    }
}

CommandShortcutResolver::LayoutSource CommandKeystrokes::layoutOnce()
{
    auto read = std::make_shared<std::optional<std::optional<KeyboardLayoutData>>>();
    return [this, read] {
        if (!*read)
            *read = m_layout.currentLayout();
        return **read;
    };
}

std::optional<uint16_t> CommandKeystrokes::keyCode(EditingCommandShortcut shortcut,
                                                   const CommandShortcutResolver::LayoutSource &layout)
{
    const PhysicalKeyboardLayout physical = m_physicalLayout ? m_physicalLayout() : PhysicalKeyboardLayout::automatic;
    return CommandShortcutResolver::keyCode(shortcut, physical, layout, [this] { return m_layout.asciiCapableLayout(); });
}

namespace {
constexpr EditingCommandShortcut kCommands[] = {EditingCommandShortcut::selectAll, EditingCommandShortcut::copy,
                                                EditingCommandShortcut::paste};
} // namespace

bool CommandKeystrokes::resolvesCommands()
{
    const auto layout = layoutOnce();
    for (const auto shortcut : kCommands)
        if (!keyCode(shortcut, layout))
            return false;
    return true;
}

bool CommandKeystrokes::layoutLacksCommandLetters()
{
    const std::optional<KeyboardLayoutData> layout = m_layout.currentLayout();
    if (!layout)
        return false;
    for (const auto shortcut : kCommands)
        if (!CommandShortcutResolver::keyCode(shortcut, *layout))
            return true;
    return false;
}

namespace {
std::optional<EditingCommandShortcut> shortcutOf(EditingStep step)
{
    switch (step) {
    case EditingStep::selectAll:
        return EditingCommandShortcut::selectAll;
    case EditingStep::copy:
        return EditingCommandShortcut::copy;
    case EditingStep::paste:
        return EditingCommandShortcut::paste;
    case EditingStep::undo:
        return EditingCommandShortcut::undo;
    case EditingStep::collapse:
    case EditingStep::collapseAtLineEnd:
    case EditingStep::pasteSelection:
        return std::nullopt;
    }
    return std::nullopt;
}
} // namespace

QCoro::Task<bool> CommandKeystrokes::send(QList<EditingStep> steps, KeystrokeForm form, CancelToken token,
                                          std::optional<quint64> seenUserKeyPresses, std::function<bool()> lastCheck)
{
    const auto &log = logCategory("TextInsertion");
    QList<SyntheticKeyEvent> events;
    const auto layout = layoutOnce();
    for (const EditingStep step : steps) {
        if (form == KeystrokeForm::terminal && step != EditingStep::paste && step != EditingStep::pasteSelection) {
            qCWarning(log) << "Only a paste is ever sent to a terminal";
            co_return false;
        }
        if (step == EditingStep::pasteSelection) {
            events.append({ModifierKey::shift, true});
            events.append({insertKeyCode, true});
            events.append({insertKeyCode, false});
            events.append({ModifierKey::shift, false});
            continue;
        }
        const auto shortcut = shortcutOf(step);
        if (!shortcut) {
            const uint16_t key = step == EditingStep::collapseAtLineEnd ? endKeyCode : rightArrowKeyCode;
            events.append({key, true});
            events.append({key, false});
            continue;
        }
        const auto code = keyCode(*shortcut, layout);
        if (!code) {
            qCCritical(log) << "Unable to resolve a command shortcut for the current keyboard layout";
            co_return false;
        }
        const bool shifted = form == KeystrokeForm::terminal;
        events.append({ModifierKey::control, true});
        if (shifted)
            events.append({ModifierKey::shift, true});
        events.append({*code, true});
        events.append({*code, false});
        if (shifted)
            events.append({ModifierKey::shift, false});
        events.append({ModifierKey::control, false});
    }
    co_await waitForReleasedModifiers(token);
    if (lastCheck && !lastCheck())
        co_return false;
    if (seenUserKeyPresses)
        co_return m_poster.postUnlessUserTyped(events, *seenUserKeyPresses);
    co_return m_poster.post(events);
}

QCoro::Task<bool> CommandKeystrokes::sendCommandShortcut(EditingCommandShortcut shortcut, KeystrokeForm form,
                                                         CancelToken token)
{
    const EditingStep step = shortcut == EditingCommandShortcut::selectAll ? EditingStep::selectAll
        : shortcut == EditingCommandShortcut::copy                         ? EditingStep::copy
                                                                           : EditingStep::paste;
    const QList<EditingStep> steps{step};
    co_return co_await send(steps, form, token);
}

} // namespace qorvel
