#include "capture/CommandShortcutResolver.h"

namespace qorvel::CommandShortcutResolver {

std::optional<uint16_t> keyCode(EditingCommandShortcut shortcut, PhysicalKeyboardLayout physicalLayout,
                                const LayoutSource &currentLayout, const LayoutSource &asciiCapableLayout)
{
    const QChar character = EditingCommandShortcuts::character(shortcut);
    if (auto fixed = PhysicalKeyboardLayouts::shortcutKeyCode(physicalLayout, character))
        return fixed;
    std::optional<KeyboardLayoutData> layout = currentLayout ? currentLayout() : std::nullopt;
    if (!layout)
        layout = asciiCapableLayout ? asciiCapableLayout() : std::nullopt;
    if (!layout)
        return std::nullopt;
    // A readable current layout without the letter fails: another layout's key would type something
    // else here.
    return keyCode(shortcut, *layout);
}

std::optional<uint16_t> keyCode(EditingCommandShortcut shortcut, const KeyboardLayoutData &layout)
{
    const QString wanted(EditingCommandShortcuts::character(shortcut));
    for (const auto &group : layout.groups) {
        for (auto it = group.constBegin(); it != group.constEnd(); ++it) {
            if (it.key() > 127)
                break;
            if (it.value().toLower() == wanted)
                return it.key();
        }
    }
    return std::nullopt;
}

} // namespace qorvel::CommandShortcutResolver
