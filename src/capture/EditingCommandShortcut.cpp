#include "capture/EditingCommandShortcut.h"

namespace qorvel::EditingCommandShortcuts {

QChar character(EditingCommandShortcut shortcut)
{
    switch (shortcut) {
    case EditingCommandShortcut::selectAll: return QLatin1Char('a');
    case EditingCommandShortcut::copy: return QLatin1Char('c');
    case EditingCommandShortcut::paste: return QLatin1Char('v');
    case EditingCommandShortcut::undo: return QLatin1Char('z');
    }
    return {};
}

} // namespace qorvel::EditingCommandShortcuts
