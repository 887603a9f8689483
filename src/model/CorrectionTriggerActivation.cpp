#include "model/CorrectionTriggerActivation.h"

namespace qorvel {

QList<CorrectionTriggerActivation> CorrectionTriggerActivation::allCases()
{
    return {singlePress, doubleTap};
}

std::optional<CorrectionTriggerActivation> CorrectionTriggerActivation::fromRawValue(const QString &raw)
{
    for (auto activation : allCases())
        if (activation.rawValue() == raw)
            return activation;
    return std::nullopt;
}

QString CorrectionTriggerActivation::rawValue() const
{
    return m_value == doubleTap ? QStringLiteral("doubleTap") : QStringLiteral("singlePress");
}

QString CorrectionTriggerActivation::title() const
{
    return m_value == doubleTap ? QStringLiteral("Double tap") : QStringLiteral("Single press");
}

CorrectionTriggerActivation CorrectionTriggerActivation::storedValue(const QString &stored)
{
    return stored == QLatin1String("doubleTap") ? doubleTap : singlePress;
}

} // namespace qorvel
