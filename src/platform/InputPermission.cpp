#include "platform/InputPermission.h"

namespace qorvel {

QString InputPermission::explanation(InputPermissionBlocker blocker)
{
    switch (blocker) {
    case InputPermissionBlocker::none:
        return {};
    case InputPermissionBlocker::waylandSession:
        return QStringLiteral("Wayland sessions are not supported. Sign in to an X11 (Xorg) session to use Qorvel.");
    case InputPermissionBlocker::noDisplay:
        return QStringLiteral("Qorvel cannot reach the X11 display of this session.");
    case InputPermissionBlocker::missingInputExtension:
        return QStringLiteral("The X server lacks XInput 2.1, which Qorvel needs to detect the shortcut.");
    case InputPermissionBlocker::missingTestExtension:
        return QStringLiteral("The X server lacks XTest, which Qorvel needs to copy and replace text.");
    case InputPermissionBlocker::accessibilityBusUnavailable:
        return QStringLiteral("The desktop's accessibility service is not running. Install at-spi2-core and sign in again.");
    case InputPermissionBlocker::accessibilityDisabled:
        return QStringLiteral("Desktop accessibility is turned off. Allow turns it on for your account.");
    }
    return {};
}

} // namespace qorvel
