#pragma once

#include "capture/EditingCommandShortcut.h"
#include "core/CancelToken.h"
#include "core/Clock.h"
#include "core/Sleeper.h"
#include "model/PhysicalKeyboardLayout.h"
#include "platform/KeyboardLayout.h"
#include "platform/KeystrokePoster.h"

#include <QCoroTask>

#include <cstdint>
#include <functional>

namespace qorvel {

// How a command is typed into the target. Terminal emulators take Control+Shift+C/V, because a plain
// Control+C would interrupt the program running in them, and never get Select All.
enum class KeystrokeForm { standard, terminal };

// Sends the editing commands and plain keys of the text engine as synthesized keystrokes, with the
// key found afresh in the keyboard layout for every keystroke.
class CommandKeystrokes {
public:
    static constexpr uint16_t rightArrowKeyCode = 124;
    // A user still holding a modifier (e.g. the trigger key) would turn Control+C into something
    // else: keystrokes wait this long for the release, then release the keys themselves.
    static constexpr double modifierReleaseWait = 1.0;
    static constexpr double modifierPollInterval = 0.01;

    CommandKeystrokes(KeyboardLayout &layout, KeystrokePoster &poster, Sleeper &sleeper, UptimeClock &clock,
                      std::function<PhysicalKeyboardLayout()> physicalLayout);

    // Select All, Copy or Paste with Control alone (Linux's Command). False when no key types the
    // command's letter, when Select All is asked of a terminal, or when posting failed. A cancelled
    // token ends the wait for released modifiers; the keystroke is still sent.
    QCoro::Task<bool> sendCommandShortcut(EditingCommandShortcut shortcut,
                                          KeystrokeForm form = KeystrokeForm::standard,
                                          CancelToken token = {});

    // One press and release of a key. With `withoutModifiers` the target sees the key alone;
    // otherwise modifiers the user holds go with it.
    QCoro::Task<bool> sendKey(uint16_t virtualKey, bool withoutModifiers, CancelToken token = {});

    // Right Arrow, so a fully selected field is not left selected.
    QCoro::Task<void> collapseSelection(bool withoutModifiers, CancelToken token = {});

private:
    QCoro::Task<QList<uint16_t>> waitForReleasedModifiers(CancelToken token);

    KeyboardLayout &m_layout;
    KeystrokePoster &m_poster;
    Sleeper &m_sleeper;
    UptimeClock &m_clock;
    std::function<PhysicalKeyboardLayout()> m_physicalLayout;
};

} // namespace qorvel
