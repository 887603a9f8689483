#include "capture/KeyboardLayoutDiagnostics.h"

namespace qorvel {

std::optional<QString> KeyboardLayoutDiagnostics::currentIdentifier(KeyboardLayout &layout)
{
    const auto identifier = layout.currentIdentifier();
    if (!identifier || identifier->isEmpty())
        return std::nullopt;
    return label(*identifier);
}

QString KeyboardLayoutDiagnostics::label(const QString &identifier)
{
    return identifier.startsWith(QLatin1String("xkb.")) ? identifier : QStringLiteral("third_party");
}

bool KeyboardLayoutDiagnostics::isSecureInputActive(SecureInput &input)
{
    return input.isActive();
}

} // namespace qorvel
