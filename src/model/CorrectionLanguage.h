#pragma once

#include <QHashFunctions>
#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

class UserDefaults;

// The language of a correction: detected by the service (automatic) or forced by the user.
class CorrectionLanguage {
public:
    enum Value : quint8 { automatic, englishUK, englishUS, hindi, russian };

    constexpr CorrectionLanguage() = default;
    constexpr CorrectionLanguage(Value value) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr Value value() const { return m_value; }

    static QList<CorrectionLanguage> allCases();
    // Every case but automatic, in case order: the choices of the forced-language picker.
    static QList<CorrectionLanguage> forcedCases();
    // Exact match of a raw value; none for anything else.
    static std::optional<CorrectionLanguage> fromRawValue(const QString &raw);

    QString rawValue() const;
    QString id() const { return rawValue(); }
    // The language sent with a request; none lets the service detect it.
    std::optional<QString> requestValue() const;
    QString title() const;

    QJsonValue toJson() const { return rawValue(); }
    static std::optional<CorrectionLanguage> fromJson(const QJsonValue &json);

    // Absent or unknown reads as automatic.
    static CorrectionLanguage storedValue(const std::optional<QString> &stored);
    // The stored choice, read afresh on every call.
    static CorrectionLanguage current(const UserDefaults &defaults);

    // Whether a reply's language is the one this choice asked for: a forced language only by the same
    // code, automatic only by a reply that names none.
    bool isConfirmed(const std::optional<QString> &replyLanguage) const;

private:
    Value m_value = automatic;
};

inline size_t qHash(CorrectionLanguage language, size_t seed = 0) noexcept
{
    return ::qHash(int(language.value()), seed);
}

} // namespace qorvel
