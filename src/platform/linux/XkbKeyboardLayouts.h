#pragma once

#include "platform/KeyboardLayout.h"

#include <QString>

#include <optional>

namespace qorvel::XkbKeyboardLayouts {

// Compiles a keymap from layout and variant names ("ru,us", ",") with the evdev rules, without an
// X server, and describes it with `activeGroup` active. Absent when the names do not compile.
std::optional<KeyboardLayoutData> fromNames(const QString &layouts, const QString &variants = {},
                                            int activeGroup = 0);

// "xkb.<layout>[.<variant>]" of one group of comma-separated layout and variant lists; absent when
// the group has no layout name.
std::optional<QString> identifier(const QString &layouts, const QString &variants, int group);

} // namespace qorvel::XkbKeyboardLayouts
