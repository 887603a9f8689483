#include "model/CorrectionLanguage.h"

#include "core/Preferences.h"

namespace qorvel {

QList<CorrectionLanguage> CorrectionLanguage::allCases()
{
    return {automatic, englishUK, englishUS, hindi, russian};
}

QList<CorrectionLanguage> CorrectionLanguage::forcedCases()
{
    return {englishUK, englishUS, hindi, russian};
}

std::optional<CorrectionLanguage> CorrectionLanguage::fromRawValue(const QString &raw)
{
    for (CorrectionLanguage language : allCases())
        if (language.rawValue() == raw)
            return language;
    return std::nullopt;
}

QString CorrectionLanguage::rawValue() const
{
    switch (m_value) {
    case automatic: break;
    case englishUK: return QStringLiteral("en-GB");
    case englishUS: return QStringLiteral("en-US");
    case hindi: return QStringLiteral("hi");
    case russian: return QStringLiteral("ru");
    }
    return QStringLiteral("auto");
}

std::optional<QString> CorrectionLanguage::requestValue() const
{
    if (m_value == automatic)
        return std::nullopt;
    return rawValue();
}

QString CorrectionLanguage::title() const
{
    switch (m_value) {
    case automatic: break;
    case englishUK: return QStringLiteral("English (UK)");
    case englishUS: return QStringLiteral("English (US)");
    case hindi: return QStringLiteral("Hindi / Hinglish");
    case russian: return QStringLiteral("Russian");
    }
    return QStringLiteral("Smart detection");
}

std::optional<CorrectionLanguage> CorrectionLanguage::fromJson(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return fromRawValue(json.toString());
}

CorrectionLanguage CorrectionLanguage::storedValue(const std::optional<QString> &stored)
{
    if (!stored)
        return automatic;
    return fromRawValue(*stored).value_or(automatic);
}

CorrectionLanguage CorrectionLanguage::current(const UserDefaults &defaults)
{
    return storedValue(Preferences::correctionLanguage.stored(defaults));
}

bool CorrectionLanguage::isConfirmed(const std::optional<QString> &replyLanguage) const
{
    return replyLanguage == requestValue();
}

} // namespace qorvel
