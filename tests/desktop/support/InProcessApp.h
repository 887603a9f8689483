#pragma once

// For suites that run the whole application in their own process, to read its windows directly.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QWidget>

namespace qorvel::test {

// The first shown widget of that name in a shown window; none when there is none.
template <typename T> T *findShown(const QString &name)
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (!window->isVisible())
            continue;
        for (T *found : window->findChildren<T *>(name))
            if (found->isVisible())
                return found;
    }
    return nullptr;
}

// Points this process's XDG data, config, cache and runtime folders below `root` (the runtime
// folder made, 0700), as a user's own would be. False when the runtime folder cannot be made.
inline bool useFoldersBelow(const QString &root)
{
    const QDir folder(root);
    for (const char *variable : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"})
        qputenv(variable, QFile::encodeName(folder.filePath(QString::fromLatin1(variable))));
    if (!folder.mkpath(QStringLiteral("runtime")))
        return false;
    QFile::setPermissions(folder.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder.filePath(QStringLiteral("runtime"))));
    return true;
}

} // namespace qorvel::test
