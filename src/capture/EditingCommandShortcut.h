#pragma once

#include <QChar>

namespace qorvel {

// The editing commands the text engine sends to the target application.
enum class EditingCommandShortcut { selectAll, copy, paste, undo };

namespace EditingCommandShortcuts {
// The letter typed with the shortcut modifier: "a", "c", "v", "z".
QChar character(EditingCommandShortcut shortcut);
} // namespace EditingCommandShortcuts

} // namespace qorvel
