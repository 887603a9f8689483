#pragma once

// Xlib's own declaration, without its macros (Bool, Status) before Qt's headers.
typedef struct _XDisplay Display;

namespace qorvel {

// Asks the server for the user's raw key presses and releases and button presses on the root window,
// on `display`: what X11RawInput reads. The input extension's opcode, or -1 where the server has none.
int followRawInput(Display *display);

} // namespace qorvel
