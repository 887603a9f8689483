#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// Another application as the workspace sees it: the process that owns the active window.
struct RunningApplication {
    qint32 processIdentifier = 0;
    // Desktop-file id (`_GTK_APPLICATION_ID`, `_KDE_NET_WM_DESKTOP_FILE`), else the WM_CLASS class.
    std::optional<QString> bundleIdentifier;
    std::optional<QString> localizedName;
    // The directory that holds the executable: where a bundled runtime's files sit.
    std::optional<QString> bundleLocation;
    std::optional<QString> executablePath;
    // Process start time (clock ticks after boot, /proc/<pid>/stat): together with the pid it tells a
    // relaunched application under a reused pid from the old one.
    std::optional<qint64> launchDate;

    bool operator==(const RunningApplication &) const = default;
};

} // namespace qorvel
