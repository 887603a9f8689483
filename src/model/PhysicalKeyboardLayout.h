#pragma once

#include <QChar>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace qorvel {

// Lets the user force AZERTY or QWERTY key positions for Select All, Copy and Paste; with automatic
// the keystroke code finds the keys in the current keyboard layout itself.
enum class PhysicalKeyboardLayout { automatic, azerty, qwerty };

namespace PhysicalKeyboardLayouts {
QList<PhysicalKeyboardLayout> allCases();
QString rawValue(PhysicalKeyboardLayout layout);
std::optional<PhysicalKeyboardLayout> fromRawValue(const QString &raw);
QString title(PhysicalKeyboardLayout layout);
// The stored layout; missing or unknown reads as automatic.
PhysicalKeyboardLayout storedValue(const std::optional<QString> &stored);
// Fixed (macOS virtual) key code of a command letter; none for automatic and for other letters.
std::optional<uint16_t> shortcutKeyCode(PhysicalKeyboardLayout layout, QChar character);
} // namespace PhysicalKeyboardLayouts

} // namespace qorvel
