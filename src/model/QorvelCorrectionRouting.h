#pragma once

#include "model/CloudCorrectionModel.h"

#include <QString>

#include <optional>

namespace qorvel {

// How the service routed one request: the speed asked for, the one that served it, the one billed.
struct QorvelCorrectionRouting {
    CloudCorrectionModel requestedModel;
    CloudCorrectionModel usedModel;
    CloudCorrectionModel billingModel;

    // The billing speed plays no part: only a different serving speed is a change.
    bool changed() const { return requestedModel.value() != usedModel.value(); }
    // The routing notice the toast shows; none when the request was served at the speed it asked for.
    std::optional<QString> discreetNotice() const;

    bool operator==(const QorvelCorrectionRouting &other) const
    {
        return requestedModel.value() == other.requestedModel.value() && usedModel.value() == other.usedModel.value()
            && billingModel.value() == other.billingModel.value();
    }
};

} // namespace qorvel
