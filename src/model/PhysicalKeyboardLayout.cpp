#include "model/PhysicalKeyboardLayout.h"

namespace qorvel::PhysicalKeyboardLayouts {

QList<PhysicalKeyboardLayout> allCases()
{
    return {PhysicalKeyboardLayout::automatic, PhysicalKeyboardLayout::azerty, PhysicalKeyboardLayout::qwerty};
}

QString rawValue(PhysicalKeyboardLayout layout)
{
    switch (layout) {
    case PhysicalKeyboardLayout::automatic: return QStringLiteral("automatic");
    case PhysicalKeyboardLayout::azerty: return QStringLiteral("azerty");
    case PhysicalKeyboardLayout::qwerty: return QStringLiteral("qwerty");
    }
    return {};
}

std::optional<PhysicalKeyboardLayout> fromRawValue(const QString &raw)
{
    for (auto layout : allCases())
        if (rawValue(layout) == raw)
            return layout;
    return std::nullopt;
}

QString title(PhysicalKeyboardLayout layout)
{
    switch (layout) {
    case PhysicalKeyboardLayout::automatic: return QStringLiteral("Automatic");
    case PhysicalKeyboardLayout::azerty: return QStringLiteral("AZERTY");
    case PhysicalKeyboardLayout::qwerty: return QStringLiteral("QWERTY");
    }
    return {};
}

PhysicalKeyboardLayout storedValue(const std::optional<QString> &stored)
{
    return stored ? fromRawValue(*stored).value_or(PhysicalKeyboardLayout::automatic)
                  : PhysicalKeyboardLayout::automatic;
}

std::optional<uint16_t> shortcutKeyCode(PhysicalKeyboardLayout layout, QChar character)
{
    if (layout == PhysicalKeyboardLayout::automatic)
        return std::nullopt;
    const QChar c = character.toLower();
    if (c == QLatin1Char('a'))
        return layout == PhysicalKeyboardLayout::azerty ? 12 : 0;
    if (c == QLatin1Char('c'))
        return 8;
    if (c == QLatin1Char('v'))
        return 9;
    // AZERTY swaps Z and W.
    if (c == QLatin1Char('z'))
        return layout == PhysicalKeyboardLayout::azerty ? 13 : 6;
    return std::nullopt;
}

} // namespace qorvel::PhysicalKeyboardLayouts
