#pragma once

#include "model/CorrectionWritingMode.h"

#include <QHashFunctions>
#include <QString>

namespace qorvel {

// What a detected shortcut asks for: the main shortcut, or the second one (or the double tap of the
// one-key option).
class CorrectionShortcutAction {
public:
    enum Value : quint8 { primary, alternate };

    constexpr CorrectionShortcutAction(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    // The case name, as written into log messages.
    QString name() const { return m_value == primary ? QStringLiteral("primary") : QStringLiteral("alternate"); }

    // The main shortcut keeps the main mode; the other corrects in the opposite one.
    constexpr CorrectionWritingMode writingMode(CorrectionWritingMode defaultMode) const
    {
        return m_value == primary ? defaultMode : defaultMode.opposite();
    }

private:
    Value m_value;
};

inline size_t qHash(CorrectionShortcutAction action, size_t seed = 0) noexcept
{
    return ::qHash(int(action.value()), seed);
}

} // namespace qorvel
