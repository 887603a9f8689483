#include "capture/InputPermissionState.h"

namespace qorvel {

QString title(InputPermissionKind kind)
{
    switch (kind) {
    case InputPermissionKind::accessibility:
        return QStringLiteral("Accessibility");
    }
    return {};
}

std::optional<QString> title(InputPermissionNextAction action)
{
    switch (action) {
    case InputPermissionNextAction::refresh:
        return std::nullopt;
    case InputPermissionNextAction::request:
        return QStringLiteral("Allow");
    case InputPermissionNextAction::openSettings:
        return QStringLiteral("Open Settings");
    }
    return std::nullopt;
}

bool InputPermissionState::isGranted(InputPermissionKind kind) const
{
    switch (kind) {
    case InputPermissionKind::accessibility:
        return accessibilityGranted;
    }
    return false;
}

InputPermissionNextAction InputPermissionState::nextAction(InputPermissionKind kind, bool requestAttempted) const
{
    if (isGranted(kind))
        return InputPermissionNextAction::refresh;
    return requestAttempted ? InputPermissionNextAction::openSettings : InputPermissionNextAction::request;
}

} // namespace qorvel
