#pragma once

#include "model/CloudCorrectionModel.h"
#include "model/QorvelCorrectionRouting.h"

#include <QList>
#include <QString>

#include <optional>

namespace qorvel {

// What the correction service returned for one text (or the chunks of one text, combined).
struct QorvelCorrectionResult {
    QString correction;
    // Present only when the service reported a routing.
    std::optional<QorvelCorrectionRouting> routing;
    // The speeds that served the text, without repetitions when chunks are combined.
    QList<CloudCorrectionModel> usedModels;
    // None when the service did not report a charge.
    std::optional<double> chargedCredits;

    bool operator==(const QorvelCorrectionResult &) const = default;
};

} // namespace qorvel
