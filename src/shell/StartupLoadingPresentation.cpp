#include "shell/StartupLoadingPresentation.h"

#include "ui/QorvelPalette.h"

namespace qorvel::StartupLoadingPresentation {

bool engineReady(bool isConfigured, bool isSignedIn)
{
    return isConfigured && isSignedIn;
}

QString engineStatusDetail(bool isSignedIn, bool isConfigured)
{
    if (!isSignedIn)
        return QStringLiteral("Sign in in Settings");
    return isConfigured ? QStringLiteral("Cloud Fast configured") : QStringLiteral("Cloud Fast unavailable");
}

StartupStatusState engineStatusState(bool hasLoadingError, bool isConfigured, bool isSignedIn)
{
    if (hasLoadingError)
        return StartupStatusState::error;
    if (!isConfigured)
        return StartupStatusState::attention;
    return isSignedIn ? StartupStatusState::ready : StartupStatusState::attention;
}

StatusIcon statusIcon(StartupStatusState state)
{
    switch (state) {
    case StartupStatusState::ready:
        return {QorvelSymbol::checkmarkCircleFill, QorvelPalette::green()};
    case StartupStatusState::attention:
        return {QorvelSymbol::exclamationmarkCircleFill, QorvelPalette::orange()};
    case StartupStatusState::error:
        return {QorvelSymbol::xmarkCircleFill, QorvelPalette::red()};
    }
    return {QorvelSymbol::exclamationmarkCircleFill, QorvelPalette::orange()};
}

StartupStatusState permissionState(bool granted)
{
    return granted ? StartupStatusState::ready : StartupStatusState::attention;
}

QString permissionDetail(bool granted, const QString &detail)
{
    return granted ? QStringLiteral("Permission active") : detail;
}

QString permissionNote(const QString &displayName)
{
    return QStringLiteral("This permission applies specifically to ") + displayName + QLatin1Char('.');
}

QString footerTitle(bool engineReady, bool permissionsAllowed)
{
    return engineReady && permissionsAllowed ? QStringLiteral("Close") : QStringLiteral("Continue in background");
}

bool shouldDismiss(bool isConfigured, bool isSignedIn, bool permissionsAllowed)
{
    return isConfigured && isSignedIn && permissionsAllowed;
}

} // namespace qorvel::StartupLoadingPresentation
