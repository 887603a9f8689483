#pragma once

#include "model/TextCorrectionCaptureResult.h"
#include "platform/RunningApplication.h"

#include <QtGlobal>

#include <optional>

namespace qorvel {

class Workspace;

// The application the text engine works on: the frontmost one, never this process.
class TargetApplication {
public:
    TargetApplication(Workspace &workspace, qint32 ownProcessIdentifier);

    std::optional<RunningApplication> frontmost() const;
    // Whether the application the engine started with is still the frontmost one.
    bool isFrontmost(qint32 processIdentifier) const;

    // A capture failure that names the application it happened in, when there was one.
    static TextCorrectionCaptureResult captureFailure(TextCorrectionCaptureFailure kind,
                                                      TextCaptureFailureReason reason,
                                                      const std::optional<RunningApplication> &application);

private:
    Workspace &m_workspace;
    qint32 m_ownProcessIdentifier;
};

} // namespace qorvel
