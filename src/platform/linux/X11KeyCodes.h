#pragma once

#include <cstdint>

namespace qorvel::X11KeyCodes {

// macOS virtual key code of the key in the same physical place as X keycode `keycode` (evdev code +
// 8); keys without a macOS counterpart get 0x8000 + keycode, so they stay distinct and storable.
uint16_t macKeyCode(uint32_t keycode);

// Whether a macOS key code is one of the modifier keys (Command, Shift, Caps Lock, Option, Control,
// fn), which report flag changes rather than key downs.
bool isModifierKey(uint16_t macKeyCode);

// The modifier flag a modifier key holds down (Caps Lock's is a lock, not a hold); 0 for others.
uint64_t modifierFlag(uint16_t macKeyCode);

} // namespace qorvel::X11KeyCodes
