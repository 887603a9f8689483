#include "model/CorrectionWritingMode.h"

#include "core/Preferences.h"

namespace qorvel {

QList<CorrectionWritingMode> CorrectionWritingMode::allCases()
{
    return {proofread, contextual};
}

std::optional<CorrectionWritingMode> CorrectionWritingMode::fromRawValue(const QString &raw)
{
    for (CorrectionWritingMode mode : allCases())
        if (mode.rawValue() == raw)
            return mode;
    return std::nullopt;
}

QString CorrectionWritingMode::rawValue() const
{
    return m_value == contextual ? QStringLiteral("contextual") : QStringLiteral("proofread");
}

QString CorrectionWritingMode::title() const
{
    return m_value == contextual ? QStringLiteral("Contextual") : QStringLiteral("Proofread");
}

QString CorrectionWritingMode::helpText() const
{
    return m_value == contextual ? QStringLiteral("Fixes every error and improves phrasing using context.")
                                 : QStringLiteral("Fixes objective mistakes without rephrasing.");
}

std::optional<QString> CorrectionWritingMode::additionalInformationText() const
{
    if (m_value == contextual)
        return QStringLiteral("Contextual may substantially rephrase your text and alter its meaning.");
    return std::nullopt;
}

std::optional<CorrectionWritingMode> CorrectionWritingMode::fromJson(const QJsonValue &json)
{
    if (!json.isString())
        return std::nullopt;
    return fromRawValue(json.toString());
}

CorrectionWritingMode CorrectionWritingMode::current(const UserDefaults &defaults)
{
    return storedValue(Preferences::correctionWritingMode.stored(defaults));
}

CorrectionWritingMode CorrectionWritingMode::storedValue(const std::optional<QString> &stored)
{
    if (!stored)
        return proofread;
    return fromRawValue(*stored).value_or(proofread);
}

} // namespace qorvel
