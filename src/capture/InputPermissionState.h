#pragma once

#include <QString>

#include <optional>

namespace qorvel {

enum class InputPermissionKind { accessibility };

// "Accessibility".
QString title(InputPermissionKind kind);

// What the permission row's button does next, in this order.
enum class InputPermissionNextAction {
    refresh, // granted: read it again
    request, // ask the system to show its prompt
    openSettings, // open the desktop's settings
};

// The button title: none for `refresh`, "Allow", "Open Settings".
std::optional<QString> title(InputPermissionNextAction action);

struct InputPermissionState {
    bool accessibilityGranted = false;

    bool areGranted() const { return accessibilityGranted; }
    bool isGranted(InputPermissionKind kind) const;
    InputPermissionNextAction nextAction(InputPermissionKind kind, bool requestAttempted) const;

    bool operator==(const InputPermissionState &) const = default;
};

} // namespace qorvel
