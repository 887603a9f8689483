#pragma once

#include "ui/QorvelSymbol.h"

#include <QColor>
#include <QString>

namespace qorvel {

// The icon state of a row of the start-up loading window.
enum class StartupStatusState { ready, attention, error };

// What the start-up loading window shows, from the services' state.
namespace StartupLoadingPresentation {

// The engine is usable: an endpoint is configured and someone is signed in.
bool engineReady(bool isConfigured, bool isSignedIn);

QString engineStatusDetail(bool isSignedIn, bool isConfigured);
// A cloud error wins over everything; the error's own text is not shown here.
StartupStatusState engineStatusState(bool hasLoadingError, bool isConfigured, bool isSignedIn);

struct StatusIcon {
    QorvelSymbol symbol;
    QColor color;
    bool operator==(const StatusIcon &) const = default;
};
StatusIcon statusIcon(StartupStatusState state);

StartupStatusState permissionState(bool granted);
QString permissionDetail(bool granted, const QString &detail);
QString permissionNote(const QString &displayName);

// "Close" once nothing is left to do, else "Continue in background"; both close the window.
QString footerTitle(bool engineReady, bool permissionsAllowed);

// The window closes by itself once the engine is ready and the permission granted.
bool shouldDismiss(bool isConfigured, bool isSignedIn, bool permissionsAllowed);

} // namespace StartupLoadingPresentation

} // namespace qorvel
