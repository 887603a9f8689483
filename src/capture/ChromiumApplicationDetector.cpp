#include "capture/ChromiumApplicationDetector.h"

#include "capture/FullFieldCapturePolicy.h"

#include <QDir>
#include <QFileInfo>

namespace qorvel {

const QStringList &ChromiumApplicationDetector::editorExclusions()
{
    static const QStringList prefixes{
        QStringLiteral("windsurf"),      QStringLiteral("com.exafunction.windsurf"),
        QStringLiteral("antigravity"),   QStringLiteral("com.google.antigravity"),
        QStringLiteral("code"),          QStringLiteral("com.visualstudio.code"),
        QStringLiteral("cursor"),        QStringLiteral("vscodium"),
        QStringLiteral("codium"),        QStringLiteral("com.vscodium"),
    };
    return prefixes;
}

bool ChromiumApplicationDetector::allowsActivation(const std::optional<QString> &bundleIdentifier)
{
    if (!bundleIdentifier || bundleIdentifier->isEmpty())
        return false;
    if (FullFieldCapturePolicy::isTerminal(bundleIdentifier))
        return false;
    return !FullFieldCapturePolicy::matchesPrefix(bundleIdentifier, editorExclusions());
}

bool ChromiumApplicationDetector::supportsRendererAccessibility(const RunningApplication &application)
{
    if (!allowsActivation(application.bundleIdentifier))
        return false;
    if (FullFieldCapturePolicy::matchesPrefix(application.bundleIdentifier,
                                              {QStringLiteral("google-chrome"), QStringLiteral("com.google.Chrome")}))
        return true;
    if (!application.bundleLocation || application.bundleLocation->isEmpty())
        return false;
    const QString &path = *application.bundleLocation;
    if (const auto it = m_cache.constFind(path); it != m_cache.constEnd())
        return *it;
    const bool answer = containsChromiumRuntime(path);
    if (m_cache.size() > maximumCacheEntries)
        m_cache.clear();
    m_cache.insert(path, answer);
    return answer;
}

bool ChromiumApplicationDetector::containsChromiumRuntime(const QString &executableDirectory)
{
    const QDir directory(executableDirectory);
    if (executableDirectory.isEmpty() || !directory.exists())
        return false;
    return QFileInfo(directory.filePath(QStringLiteral("icudtl.dat"))).isFile();
}

} // namespace qorvel
