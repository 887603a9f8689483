#include "model/CloudCorrectionModel.h"

#include "core/Preferences.h"

namespace qorvel {

QList<CloudCorrectionModel> CloudCorrectionModel::allCases()
{
    return {fast, veryVeryFast};
}

std::optional<CloudCorrectionModel> CloudCorrectionModel::fromRawValue(const QString &raw)
{
    for (CloudCorrectionModel model : allCases())
        if (model.rawValue() == raw)
            return model;
    return std::nullopt;
}

QString CloudCorrectionModel::rawValue() const
{
    switch (m_value) {
    case fast: return QStringLiteral("fast");
    case veryVeryFast: break;
    }
    return QStringLiteral("very_very_fast");
}

QString CloudCorrectionModel::title() const
{
    switch (m_value) {
    case fast: return QStringLiteral("Fast");
    case veryVeryFast: break;
    }
    return QStringLiteral("Very Very Fast");
}

int CloudCorrectionModel::speedBoltCount() const
{
    return m_value == fast ? 1 : 2;
}

std::optional<QString> CloudCorrectionModel::relativeCreditUsageText() const
{
    if (m_value == fast)
        return std::nullopt;
    return QStringLiteral("= 1.85\u00D7 credits");
}

std::optional<CloudCorrectionModel> CloudCorrectionModel::fromJson(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return fromRawValue(json.toString());
}

CloudCorrectionModel CloudCorrectionModel::current(const UserDefaults &defaults)
{
    return storedValue(Preferences::cloudModel.stored(defaults));
}

CloudCorrectionModel CloudCorrectionModel::storedValue(const std::optional<QString> &stored)
{
    if (!stored)
        return veryVeryFast;
    static const QStringList fastNames = {
        QStringLiteral("fast"),
        QStringLiteral("crusoeGPTOSS120B"),
        QStringLiteral("crusoe_gpt_oss_120b"),
        QStringLiteral("crusoe-gpt-oss-120b"),
        QStringLiteral("crusoe/openai/gpt-oss-120b"),
    };
    // Exact, case-sensitive matches only: the legacy "veryVeryFast", "groq..." and "openai/gpt-oss-120b"
    // identifiers, like every unknown string, read as the faster speed.
    if (fastNames.contains(*stored, Qt::CaseSensitive))
        return fast;
    return veryVeryFast;
}

std::optional<CloudCorrectionModel> CloudCorrectionModel::publicTitleValue(const QString &title)
{
    for (CloudCorrectionModel model : allCases())
        if (model.title() == title)
            return model;
    return std::nullopt;
}

} // namespace qorvel
