#pragma once

#include "correction/engine/CorrectionToastPresenting.h"

namespace qorvel {

// A toast that shows nothing, for runs that watch only what the engine does.
class SilentToast final : public CorrectionToastPresenting {
public:
    void showProcessing(std::optional<CorrectionWritingMode>) override {}
    void showSuccess(std::optional<QString>, std::optional<CorrectionWritingMode>) override {}
    void showError(const QString &) override {}
    void show(const QString &, const QString &, std::optional<QString>, std::optional<CorrectionWritingMode>) override {}
    void forceDismiss() override {}
};

} // namespace qorvel
