#pragma once

#include "platform/LoginItem.h"

#include <QString>
#include <QStringList>

namespace qorvel {

// Launch at login through an XDG autostart entry, `<autostart folder>/<application id>.desktop`.
// A same-named entry in a system autostart folder is switched off with a user entry marked Hidden,
// since removing the user entry alone would let the system one start the application again.
class XdgAutostartLoginItem final : public LoginItem {
public:
    // `userFolder`: the user's autostart folder; `systemFolders`: the system ones, most important first.
    XdgAutostartLoginItem(QString applicationID, QString displayName, QString executablePath,
                          QString userFolder, QStringList systemFolders);

    // The running program: the bundle identifier, the display name, the executable's absolute path
    // and $XDG_CONFIG_HOME/autostart over $XDG_CONFIG_DIRS.
    static XdgAutostartLoginItem forRunningApplication();

    LoginItemStatus status() const override;
    void registerItem() override;
    void unregisterItem() override;

    QString entryPath() const;

    // The Exec value that starts `program` with `arguments`: each one quoted where the desktop entry
    // rules require it, '%' doubled, then escaped as a string value.
    static QString execValue(const QString &program, const QStringList &arguments = {});
    // A desktop entry string value (Name=...) with its backslash escapes.
    static QString escapedValue(const QString &text);

private:
    QString systemEntryPath() const;
    void writeEntry(bool hidden);

    QString m_applicationID;
    QString m_displayName;
    QString m_executablePath;
    QString m_userFolder;
    QStringList m_systemFolders;
};

} // namespace qorvel
