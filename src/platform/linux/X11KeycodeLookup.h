#pragma once

#include <cstdint>
#include <optional>

namespace qorvel::X11KeycodeLookup {

// X keycode of the key in the place a macOS virtual key code names (the inverse of
// X11KeyCodes::macKeyCode); 0x8000 + keycode maps back to that keycode.
std::optional<uint32_t> keycode(uint16_t macKeyCode);

} // namespace qorvel::X11KeycodeLookup
