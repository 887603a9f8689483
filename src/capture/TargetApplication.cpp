#include "capture/TargetApplication.h"

#include "platform/Workspace.h"

namespace qorvel {

TargetApplication::TargetApplication(Workspace &workspace, qint32 ownProcessIdentifier)
    : m_workspace(workspace), m_ownProcessIdentifier(ownProcessIdentifier)
{
}

std::optional<RunningApplication> TargetApplication::frontmost() const
{
    auto application = m_workspace.frontmostApplication();
    if (application && application->processIdentifier == m_ownProcessIdentifier)
        return std::nullopt;
    return application;
}

bool TargetApplication::isFrontmost(qint32 processIdentifier) const
{
    const auto application = frontmost();
    return application && application->processIdentifier == processIdentifier;
}

TextCorrectionCaptureResult TargetApplication::captureFailure(TextCorrectionCaptureFailure kind,
                                                              TextCaptureFailureReason reason,
                                                              const std::optional<RunningApplication> &application)
{
    TextCaptureFailureDetail detail;
    detail.reason = reason;
    if (application)
        detail.appBundleIdentifier = application->bundleIdentifier;
    return TextCorrectionCaptureResult::failure(kind, detail);
}

} // namespace qorvel
