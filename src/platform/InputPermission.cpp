#include "platform/InputPermission.h"

namespace qorvel {

QString InputPermission::explanation(InputPermissionBlocker blocker)
{
    switch (blocker) {
    case InputPermissionBlocker::none:
        return {};
    case InputPermissionBlocker::waylandSession:
        return QStringLiteral("This is a Wayland session, where no application may watch keys or type into other "
                              "applications. Log out, choose an Xorg session on the login screen, and start Qorvel "
                              "there.");
    case InputPermissionBlocker::noDisplay:
        return QStringLiteral("Qorvel cannot reach the X11 display of this session. Start Qorvel from your desktop "
                              "session.");
    case InputPermissionBlocker::missingInputExtension:
        return QStringLiteral("The X server lacks XInput 2.1, which Qorvel needs to detect the shortcut. Use an Xorg "
                              "session of a current Linux desktop.");
    case InputPermissionBlocker::missingTestExtension:
        return QStringLiteral("The X server lacks XTest, which Qorvel needs to copy and replace text. Use an Xorg "
                              "session of a current Linux desktop.");
    case InputPermissionBlocker::accessibilityBusUnavailable:
        return QStringLiteral("The desktop's accessibility service is not running. Install at-spi2-core and sign in again.");
    case InputPermissionBlocker::accessibilityDisabled:
        return QStringLiteral("Desktop accessibility is turned off. Allow turns it on for your account.");
    }
    return {};
}

} // namespace qorvel
