#pragma once

#include <QtGlobal>

#include <array>
#include <bitset>
#include <cstdint>

namespace qorvel {

using KeySet = std::bitset<256>;

// What the user does, told apart in the raw input stream (the input extension's raw key and button
// events on the root window): every connection that follows the stream feeds its events here, so
// each follows the same rules.
// - A key is down from its press to its release. Presses of keys that set a modifier (Shift, Control,
//   Caps Lock...) are not the user typing.
// - Keys we posted ourselves are told to it; their presses are ours, not the user's.
// - A key that repeats while held reaches the focused window as presses: the user acting, unless the
//   key is excused.
// - Keys excused (the trigger, still held as a correction starts) are left out until let go; pressed
//   again, they are the user's.
// - The pointer's buttons 1 to 3 click; 4 to 7 only scroll.
// No X header here: it is fed numbers, and tested as a table.
class X11RawInput {
public:
    // The input extension's raw event types, as the protocol numbers them.
    enum RawType : int { rawKeyPress = 13, rawKeyRelease = 14, rawButtonPress = 15 };
    // The raw events' own flag for a key that repeats while held.
    static constexpr uint32_t keyRepeatFlag = 1u << 16;

    enum class Seen {
        other,
        // A press of a key of the user's that is not a modifier, first or repeated.
        userKeyPress,
        userKeyRepeat,
        // Any other press: a modifier, a key of ours, an excused key repeating.
        otherKeyPress,
        keyRelease,
        // A button that clicks.
        pointerPress,
    };

    // Takes one raw event in the stream's order, and says what it was.
    Seen take(int type, uint32_t detail, uint32_t flags);

    // The keys that set a modifier, as the keymap's modifier map has them now.
    void setModifierKeys(const KeySet &keys) { m_modifiers = keys; }
    bool isModifier(unsigned keycode) const { return keycode < 256 && m_modifiers.test(keycode); }

    // The keys down as the server told (when following starts); the stream tells of every change after.
    void setKeysDown(const KeySet &keys) { m_down = keys; }
    bool isDown(unsigned keycode) const { return keycode < 256 && m_down.test(keycode); }
    const KeySet &keysDown() const { return m_down; }

    // A key we post: its press, when it comes through the stream, is ours.
    void posted(unsigned keycode, bool down);
    // Every key posted so far has come through the stream (one refused by the server never will).
    void settled() { m_owed.fill(0); }

    // The keys down now, not modifiers, are left out of userKeyHeld() until each is let go.
    void excuseKeysDown();

    // Presses of keys (not modifiers) of the user's, counted from the start.
    quint64 userKeyPresses() const { return m_userPresses; }
    // Presses of the buttons that click, counted from the start.
    quint64 pointerPresses() const { return m_pointerPresses; }
    // The keys of the user's down now, not modifiers, not excused.
    KeySet userKeysHeld() const;
    bool userKeyHeld() const { return userKeysHeld().any(); }

private:
    KeySet m_modifiers;
    KeySet m_down;
    // Keys down by our own press.
    KeySet m_ours;
    KeySet m_excused;
    // Presses we posted of each key, not yet come through the stream.
    std::array<quint16, 256> m_owed{};
    quint64 m_userPresses = 0;
    quint64 m_pointerPresses = 0;
};

} // namespace qorvel
