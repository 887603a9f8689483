#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace qorvel {

// What each key of one keyboard layout types while the shortcut modifier is held, by macOS virtual
// key code (0 to 127). One layout may hold several groups (e.g. "ru,us"): they are listed in search
// order, the active group first, then the others in the keymap's order.
struct KeyboardLayoutData {
    QString identifier; // "xkb.<layout>[.<variant>]" of the active group
    QList<QMap<uint16_t, QString>> groups;

    bool operator==(const KeyboardLayoutData &) const = default;
};

// The user's keyboard layout. Nothing is cached: every call reads the layout afresh, so a layout
// switch takes effect at the next keystroke.
class KeyboardLayout {
public:
    virtual ~KeyboardLayout() = default;
    // The current layout; absent when it cannot be read.
    virtual std::optional<KeyboardLayoutData> currentLayout() = 0;
    // A layout that types ASCII letters, for when the current one cannot be read.
    virtual std::optional<KeyboardLayoutData> asciiCapableLayout() = 0;
    // Identifier of the current layout ("xkb.fr", "xkb.us.intl"); absent when none can be read.
    virtual std::optional<QString> currentIdentifier() = 0;

    static KeyboardLayout &system();
};

} // namespace qorvel
