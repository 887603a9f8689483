#pragma once

#include <QChar>

namespace qorvel {

// The editing commands the text engine sends to the target application.
enum class EditingCommandShortcut { selectAll, copy, paste };

namespace EditingCommandShortcuts {
// The letter typed with the shortcut modifier: "a", "c", "v".
QChar character(EditingCommandShortcut shortcut);
} // namespace EditingCommandShortcuts

} // namespace qorvel
