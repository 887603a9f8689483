#pragma once

#include "capture/CommandShortcutResolver.h"
#include "capture/EditingCommandShortcut.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/PhysicalKeyboardLayout.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"

#include <QCoroTask>
#include <QList>

#include <cstdint>
#include <functional>
#include <optional>

namespace qorvel {

// How a command is typed into the target. A terminal passes Control+C (and, in xterm, even
// Control+Shift+C) to its program as a control character, so it never gets Select All or Copy;
// only a terminal known to bind Control+Shift+V gets Paste, in that form.
enum class KeystrokeForm { standard, terminal };

// One step of a keystroke sequence: an editing command, the Right Arrow that collapses a selection
// (End in a word processor's table cell, where the Right Arrow moves on from the selection's end to
// the next cell, or out of the table), or Shift+Insert, on which terminals paste the primary selection.
enum class EditingStep { selectAll, copy, paste, collapse, collapseAtLineEnd, pasteSelection, undo };

// Sends the editing commands of the text engine as synthesized keystrokes, with the key found afresh
// in the keyboard layout for every keystroke.
class CommandKeystrokes {
public:
    static constexpr uint16_t rightArrowKeyCode = 124;
    static constexpr uint16_t endKeyCode = 119;
    static constexpr uint16_t insertKeyCode = 114;
    // A user still holding a modifier (e.g. the trigger key) would turn Control+C into something
    // else: keystrokes wait this long for the release, then leave it to the poster to release them.
    static constexpr double modifierReleaseWait = 1.0;
    static constexpr double modifierPollInterval = 0.01;

    CommandKeystrokes(KeyboardLayout &layout, KeystrokePoster &poster, Sleeper &sleeper, UptimeClock &clock,
                      std::function<PhysicalKeyboardLayout()> physicalLayout);

    // Posts the steps as one injection, so that no key the user types lands between them (a key
    // typed while the whole field is selected would replace it). Commands go with Control alone
    // (Linux's Command). False, with nothing sent, when a step has no key on this layout, when a
    // terminal would be sent anything but a paste, or when posting failed. A cancelled token ends the
    // wait for released modifiers; the keystrokes are still sent.
    // With `seenUserKeyPresses`, nothing is sent once the user has pressed a key since the poster
    // counted that many. `lastCheck` is asked right before the keys are posted, once nothing else
    // is awaited: false, and nothing is sent.
    QCoro::Task<bool> send(QList<EditingStep> steps, KeystrokeForm form = KeystrokeForm::standard,
                           CancelToken token = {}, std::optional<quint64> seenUserKeyPresses = std::nullopt,
                           std::function<bool()> lastCheck = {});
    QCoro::Task<bool> sendCommandShortcut(EditingCommandShortcut shortcut,
                                          KeystrokeForm form = KeystrokeForm::standard, CancelToken token = {});

    // Whether Select All, Copy and Paste each have a key on the current layout. A layout without
    // Latin letters ("ru" alone) has none: nothing could be copied there.
    bool resolvesCommands();
    // Whether the current layout, readable, has no key for one of those letters in any group. A
    // forced AZERTY or QWERTY key still resolves there, yet GTK applications read it as a Cyrillic
    // letter and take no command.
    bool layoutLacksCommandLetters();

    KeystrokePoster &poster() const { return m_poster; }

private:
    // The layout read once, on first use, for every key of one operation: each reading is a round
    // trip to the X server.
    CommandShortcutResolver::LayoutSource layoutOnce();
    std::optional<uint16_t> keyCode(EditingCommandShortcut shortcut, const CommandShortcutResolver::LayoutSource &layout);
    QCoro::Task<void> waitForReleasedModifiers(CancelToken token);

    KeyboardLayout &m_layout;
    KeystrokePoster &m_poster;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
    std::function<PhysicalKeyboardLayout()> m_physicalLayout;
};

} // namespace qorvel
