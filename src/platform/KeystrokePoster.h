#pragma once

#include <QList>

#include <cstdint>

namespace qorvel {

// One synthesized key transition, in macOS virtual key codes (keys without one: 0x8000 + X keycode).
struct SyntheticKeyEvent {
    uint16_t keyCode = 0;
    bool down = true;

    bool operator==(const SyntheticKeyEvent &) const = default;
};

// macOS virtual key codes of the modifier keys that keystrokes use. Commands are posted with Control,
// Linux's shortcut modifier, where macOS would use Command.
namespace ModifierKey {
inline constexpr uint16_t shift = 56;
inline constexpr uint16_t control = 59;
} // namespace ModifierKey

// Posts key events into the session's input stream, as if typed on the keyboard.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;

    // Modifier keys (Shift, Control, Alt, Super, AltGr...) held down right now, in macOS key codes.
    virtual QList<uint16_t> heldModifierKeys() = 0;

    // Posts `events` in order as one injection. False when a key has no keycode on this keyboard
    // (then nothing is posted) or the server refused an event; any key this call pressed is released
    // again on every path.
    virtual bool post(const QList<SyntheticKeyEvent> &events) = 0;

    static KeystrokePoster &system();
};

} // namespace qorvel
