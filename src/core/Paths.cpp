#include "core/Paths.h"

#include <QDir>

namespace qorvel {

namespace {
QString xdgBase(const char *variable, const char *fallback)
{
    const QString value = qEnvironmentVariable(variable);
    // The XDG rules ignore relative values.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return value;
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(fallback);
}
} // namespace

QString applicationSupportDirectory(const QString &folderName)
{
    return xdgBase("XDG_DATA_HOME", ".local/share") + QLatin1Char('/') + folderName;
}

QString configDirectory(const QString &folderName)
{
    return xdgBase("XDG_CONFIG_HOME", ".config") + QLatin1Char('/') + folderName;
}

} // namespace qorvel
