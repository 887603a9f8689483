#pragma once

#include <QList>

#include <QString>

#include <cstdint>
#include <optional>

namespace qorvel {

// One synthesized key transition, in macOS virtual key codes (keys without one: 0x8000 + X keycode),
// or one of the modifiers below.
struct SyntheticKeyEvent {
    uint16_t keyCode = 0;
    bool down = true;

    bool operator==(const SyntheticKeyEvent &) const = default;
};

// The modifiers that commands are typed with, wherever the current keymap puts them (a keymap may
// swap Control and Caps Lock): the poster types the key that sets the modifier, not a key in a fixed
// place. Commands go with Control, Linux's shortcut modifier, where macOS would use Command.
namespace ModifierKey {
inline constexpr uint16_t control = 0xF000;
inline constexpr uint16_t shift = 0xF001;
} // namespace ModifierKey

// What the user pressed so far: keys other than modifiers, and the pointer's buttons.
struct UserPresses {
    quint64 keys = 0;
    quint64 pointer = 0;

    bool operator==(const UserPresses &) const = default;
};

// Posts key events into the session's input stream, as if typed on the keyboard.
class KeystrokePoster {
public:
    virtual ~KeystrokePoster() = default;

    // Modifier keys (Shift, Control, Alt, Super, AltGr...) held down right now, in macOS key codes.
    virtual QList<uint16_t> heldModifierKeys() = 0;

    // Posts `events` in order as one injection, with none of the user's modifiers in effect:
    // modifiers still held are released first and pressed again afterwards while the user still
    // holds them. False, with nothing posted, when a key has no keycode on this keyboard, when
    // another program holds the keyboard (its grab would take every key), or when a held modifier
    // cannot be released; false also when the server refused an event. Any key this call pressed is
    // released again on every path.
    virtual bool post(const QList<SyntheticKeyEvent> &events) = 0;

    // Presses of keys other than modifiers that did not come from this poster, counted from the
    // first call: a change between two reads means the user typed in between.
    virtual quint64 userKeyPresses() = 0;

    // Presses of the pointer's buttons (a click, a middle click, a context menu), counted from the first
    // call: the user may have moved the focus or the caret with them in between two reads.
    virtual quint64 userPointerPresses() { return 0; }

    // Both counts at once: the user is looked for before every step of a correction, and an adapter
    // that must wait for its server to have told everything so far can do so once for the two.
    virtual UserPresses userPresses() { return {userKeyPresses(), userPointerPresses()}; }

    // A key of the user's (not a modifier, not one of ours) is down right now: held, it repeats into
    // the focused field. Keys excused by excuseKeysDown() are left out until they are let go.
    virtual bool userKeyHeld() { return false; }

    // The keys down now are not the user acting while they stay down: the key that triggered a
    // correction is still held as it starts. Released and pressed again, a key is the user's.
    virtual void excuseKeysDown() {}

    // `post`, unless the user pressed a key since userKeyPresses() answered `seenUserKeyPresses`:
    // then false and nothing posted. The adapter checks as late as it can, right before the events
    // reach the input stream, so that a key typed after the caller's own check is not replaced.
    virtual bool postUnlessUserTyped(const QList<SyntheticKeyEvent> &events, quint64 seenUserKeyPresses)
    {
        if (userKeyPresses() != seenUserKeyPresses)
            return false;
        return post(events);
    }

    // Types `text` into the focused window as the keyboard would, whatever the layout: a character
    // that no key of the layout gives at once (or with Shift) is typed on a spare key given that
    // character for the time being. A key is pressed only while it holds its character: a spare key
    // once the server confirmed its new character and the focused application had its turn to read
    // it, and keys are chosen again when the keymap or the active layout changed meanwhile. A spare key
    // keeps its character until the application it was typed into answered that it read it (one that
    // cannot answer: for a while after its last press), since an application reads the keymap only
    // when it takes the key, late on a busy machine; spare keys a poster that did not exit cleanly
    // left behind are given back when the next one starts. False, with nothing typed, on the grounds
    // of `post`, for a control character or a line break, when no spare key is free, when the
    // focused application does not answer, when the keymap kept changing, and with
    // `seenUserKeyPresses` once the user pressed a key since the poster counted that many.
    virtual bool typeText(const QString &text, std::optional<quint64> seenUserKeyPresses) = 0;

    static KeystrokePoster &system();
};

} // namespace qorvel
