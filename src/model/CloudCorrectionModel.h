#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

class UserDefaults;

// The correction speed. Its raw value is at once the stored preference, the value sent to the service
// and the identifier of the speed pickers.
class CloudCorrectionModel {
public:
    enum Value : quint8 { fast, veryVeryFast };

    // The documented default of the stored preference.
    constexpr CloudCorrectionModel() = default;
    constexpr CloudCorrectionModel(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    static QList<CloudCorrectionModel> allCases();
    static std::optional<CloudCorrectionModel> fromRawValue(const QString &raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // Public speed name; the service's routing report names speeds by these titles.
    QString title() const;
    int speedBoltCount() const;
    std::optional<QString> relativeCreditUsageText() const;

    QJsonValue toJson() const { return rawValue(); }
    // None for anything but one of the raw strings.
    static std::optional<CloudCorrectionModel> fromJson(const QJsonValue &json);

    // The stored speed, read tolerantly: legacy model identifiers map onto today's speeds, and
    // anything unknown (or nothing) gives the faster speed.
    static CloudCorrectionModel storedValue(const std::optional<QString> &stored);
    // The stored speed, read afresh on every call.
    static CloudCorrectionModel current(const UserDefaults &defaults);
    static std::optional<CloudCorrectionModel> publicTitleValue(const QString &title);

private:
    Value m_value = veryVeryFast;
};

inline size_t qHash(CloudCorrectionModel model, size_t seed = 0) noexcept
{
    return ::qHash(int(model.value()), seed);
}

} // namespace qorvel
