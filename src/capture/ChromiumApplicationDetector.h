#pragma once

#include "platform/RunningApplication.h"

#include <QHash>
#include <QStringList>

#include <optional>

namespace qorvel {

// Tells applications built on a Chromium runtime (browsers, Electron applications) from the files
// beside their executable; such applications expose their web text fields only once asked.
class ChromiumApplicationDetector {
public:
    static constexpr int maximumCacheEntries = 128;

    // Code editors on a Chromium runtime that are never asked to turn renderer accessibility on.
    static const QStringList &editorExclusions();

    bool supportsRendererAccessibility(const RunningApplication &application);
    static bool allowsActivation(const std::optional<QString> &bundleIdentifier);
    // The Chromium runtime's internationalisation data ("icudtl.dat") lies beside the executable.
    static bool containsChromiumRuntime(const QString &executableDirectory);

    int cacheSize() const { return int(m_cache.size()); }

private:
    QHash<QString, bool> m_cache; // executable directory -> answer
};

} // namespace qorvel
