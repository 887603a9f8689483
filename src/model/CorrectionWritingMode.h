#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

class UserDefaults;

// The correction style: its raw value is stored, sent to the service and identifies the mode pickers.
class CorrectionWritingMode {
public:
    enum Value : quint8 { proofread, contextual };

    // The documented default of the stored preference.
    constexpr CorrectionWritingMode() = default;
    constexpr CorrectionWritingMode(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    static QList<CorrectionWritingMode> allCases();
    static std::optional<CorrectionWritingMode> fromRawValue(const QString &raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString title() const;
    QString helpText() const;
    std::optional<QString> additionalInformationText() const;
    // The alternate shortcut corrects in the opposite of the main shortcut's mode.
    constexpr CorrectionWritingMode opposite() const { return m_value == proofread ? contextual : proofread; }

    QJsonValue toJson() const { return rawValue(); }
    static std::optional<CorrectionWritingMode> fromJson(const QJsonValue &json);

    // Anything but the two raw values (or nothing) reads as proofread.
    static CorrectionWritingMode storedValue(const std::optional<QString> &stored);

    // The main shortcut's stored mode, read afresh on every call.
    static CorrectionWritingMode current(const UserDefaults &defaults);

private:
    Value m_value = proofread;
};

inline size_t qHash(CorrectionWritingMode mode, size_t seed = 0) noexcept
{
    return ::qHash(int(mode.value()), seed);
}

} // namespace qorvel
