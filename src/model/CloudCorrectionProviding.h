#pragma once

#include "core/CancelToken.h"
#include "model/CorrectionPipelineConfiguration.h"
#include "model/QorvelCorrectionResult.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace qorvel {

// The correction pipeline's way to the correction service; the cloud service implements it.
class CloudCorrectionProviding {
public:
    virtual ~CloudCorrectionProviding() = default;

    // Corrects one text with the run's options. None means nothing was sent for it (no configured
    // endpoint, or a text with nothing but whitespace). Every failure is thrown. Cancelling `token` abandons the request: its
    // reply is aborted and the call throws CancellationError.
    virtual QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken token) = 0;
};

} // namespace qorvel
