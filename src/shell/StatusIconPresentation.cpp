#include "shell/StatusIconPresentation.h"

namespace qorvel {

StatusIconPresentation StatusIconPresentation::forStatus(CorrectionStatus status)
{
    switch (status) {
    case CorrectionStatus::idle:
        return {restingImage(), QStringLiteral("Qorvel"), std::nullopt};
    case CorrectionStatus::processing:
        return {QStringLiteral(":/qorvel/icons/status-processing.svg"), QStringLiteral("Processing..."),
                std::nullopt};
    case CorrectionStatus::success:
        return {QStringLiteral(":/qorvel/icons/status-success.svg"), QStringLiteral("Corrected!"), 1.5};
    case CorrectionStatus::error:
        return {QStringLiteral(":/qorvel/icons/status-error.svg"), QStringLiteral("Error"), 2.0};
    }
    return {restingImage(), QStringLiteral("Qorvel"), std::nullopt};
}

QString StatusIconPresentation::toolTip(const QString &availableVersion, const QString &statusDescription)
{
    QString text = availableVersion.isEmpty()
                       ? QStringLiteral("Qorvel")
                       : QStringLiteral("Qorvel \u2014 Update ") + availableVersion + QStringLiteral(" available");
    if (!statusDescription.isEmpty())
        text += QLatin1Char('\n') + statusDescription;
    return text;
}

} // namespace qorvel
