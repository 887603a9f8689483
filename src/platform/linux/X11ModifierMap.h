#pragma once

// Xlib types only; include this after <X11/Xlib.h>.

#include "platform/linux/X11RawInput.h"

#include <xcb/xcb.h>

#include <array>
#include <optional>
#include <vector>

namespace qorvel {

// Whether `sym` is the symbol of a modifier key (Shift, Control, Alt, Super, AltGr...).
bool isModifierKeysym(KeySym sym);

// The keymap's modifier map: which keycodes set which of the eight modifiers, read afresh.
class X11ModifierMap {
public:
    explicit X11ModifierMap(Display *display);
    explicit X11ModifierMap(xcb_get_modifier_mapping_reply_t *reply);

    bool isModifier(unsigned keycode) const { return keycode < 256 && m_all.test(keycode); }
    // Every key that sets a modifier.
    const KeySet &keys() const { return m_all; }

    // The key that sets `modifier`, preferring the one whose symbol says so (Control_L over a Caps
    // Lock key that a keymap also made a Control).
    std::optional<unsigned> keyFor(Display *display, int modifier, KeySym preferred, KeySym other) const;

private:
    void take(const unsigned char *codes, int perModifier);

    std::array<std::vector<unsigned>, 8> m_byModifier;
    KeySet m_all;
};

} // namespace qorvel
