#include "model/QorvelCorrectionRouting.h"

namespace qorvel {

std::optional<QString> QorvelCorrectionRouting::discreetNotice() const
{
    if (!changed())
        return std::nullopt;
    return QStringLiteral("Switched to ") + usedModel.title() + QStringLiteral(" \u00B7 billed as ")
        + billingModel.title() + QStringLiteral(".");
}

} // namespace qorvel
