#pragma once

#include "capture/EditingCommandShortcut.h"
#include "model/PhysicalKeyboardLayout.h"
#include "platform/KeyboardLayout.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace qorvel::CommandShortcutResolver {

using LayoutSource = std::function<std::optional<KeyboardLayoutData>()>;

// The macOS virtual key code to post for a command: the fixed code of a declared AZERTY or QWERTY
// keyboard, else the key that types the command's letter with the shortcut modifier held in the
// current layout (or, when that cannot be read, in the ASCII-capable one).
std::optional<uint16_t> keyCode(EditingCommandShortcut shortcut, PhysicalKeyboardLayout physicalLayout,
                                const LayoutSource &currentLayout, const LayoutSource &asciiCapableLayout);

// The lowest key code (0 to 127) that types the letter, lower-cased, in the first group that has
// one; a key that types more than one character never matches.
std::optional<uint16_t> keyCode(EditingCommandShortcut shortcut, const KeyboardLayoutData &layout);

} // namespace qorvel::CommandShortcutResolver
