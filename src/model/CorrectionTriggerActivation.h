#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// How a shortcut fires.
class CorrectionTriggerActivation {
public:
    enum Value : quint8 { singlePress, doubleTap };

    constexpr CorrectionTriggerActivation() = default;
    constexpr CorrectionTriggerActivation(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    static QList<CorrectionTriggerActivation> allCases();
    static std::optional<CorrectionTriggerActivation> fromRawValue(const QString &raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;

    // "doubleTap" reads as double tap; anything else (the empty string too) as single press.
    static CorrectionTriggerActivation storedValue(const QString &stored);

private:
    Value m_value = singlePress;
};

} // namespace qorvel
