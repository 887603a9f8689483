#pragma once

#include <QString>

namespace qorvel {

// Application Support: $XDG_DATA_HOME/<folder>, else ~/.local/share/<folder>.
QString applicationSupportDirectory(const QString &folderName);
// Preferences: $XDG_CONFIG_HOME/<folder>, else ~/.config/<folder>.
QString configDirectory(const QString &folderName);

} // namespace qorvel
