#include "capture/InputControlPermissions.h"

#include "core/Logging.h"

namespace qorvel {

namespace {
const QLoggingCategory &logger() { return logCategory("Permissions"); }
} // namespace

bool InputControlPermissions::accessibilityGranted(InputPermission &permission)
{
    return permission.isTrusted();
}

InputPermissionState InputControlPermissions::state(InputPermission &permission)
{
    return InputPermissionState{accessibilityGranted(permission)};
}

bool InputControlPermissions::areGranted(InputPermission &permission)
{
    return state(permission).areGranted();
}

QString InputControlPermissions::unavailableReason(InputPermission &permission)
{
    return InputPermission::explanation(permission.blocker());
}

void InputControlPermissions::request(InputPermissionKind kind, InputPermission &permission)
{
    Q_UNUSED(kind);
    const bool alreadyGranted = permission.requestTrust();
    qCInfo(logger(), "Requested Accessibility permission; already granted: %s", alreadyGranted ? "true" : "false");
}

void InputControlPermissions::openSettings(InputPermissionKind kind, InputPermission &permission)
{
    Q_UNUSED(kind);
    // Nothing to report: the user can still grant the permission by hand.
    if (!permission.openSettings())
        qCInfo(logger(), "Could not open the accessibility settings");
}

} // namespace qorvel
