#include "platform/linux/XdgAutostartLoginItem.h"
#include "platform/linux/LinuxAdapters.h"

#include "core/AtomicFile.h"
#include "core/MainBundle.h"
#include "core/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace qorvel {

namespace {

const QString entryGroup = QStringLiteral("[Desktop Entry]");

enum class EntryState { absent, enabled, disabled };

// Only what decides whether the desktop starts the entry: Hidden and the GNOME switch.
EntryState readEntry(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return EntryState::absent;
    if (!file.open(QIODevice::ReadOnly))
        return EntryState::disabled;
    bool inGroup = false;
    bool enabled = true;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == entryGroup;
            continue;
        }
        if (!inGroup || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals < 0)
            continue;
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        if (key == u"Hidden" && value == u"true")
            enabled = false;
        else if (key == u"X-GNOME-Autostart-enabled" && value == u"false")
            enabled = false;
    }
    return enabled ? EntryState::enabled : EntryState::disabled;
}

bool isExecutableFile(const QString &path)
{
    const QFileInfo info(path);
    return !path.isEmpty() && info.isAbsolute() && info.isFile() && info.isExecutable();
}

// A file name of its own: no separators, no dot names.
bool isValidApplicationID(const QString &id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    return pattern.match(id).hasMatch();
}

bool hasForbiddenControl(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\n' && u != u'\t' && u != u'\r') || u == 0x7f)
            return true;
    }
    return false;
}

QString quotedArgument(const QString &argument)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument)
        needsQuotes = needsQuotes || reserved.contains(c);
    QString out;
    if (!needsQuotes) {
        out = argument;
    } else {
        out += QLatin1Char('"');
        for (QChar c : argument) {
            if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    }
    // A literal percent sign would otherwise read as a field code.
    out.replace(QLatin1Char('%'), QStringLiteral("%%"));
    return out;
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(QString applicationID, QString displayName,
                                             QString executablePath, QString userFolder,
                                             QStringList systemFolders)
    : m_applicationID(std::move(applicationID))
    , m_displayName(std::move(displayName))
    , m_executablePath(std::move(executablePath))
    , m_userFolder(std::move(userFolder))
    , m_systemFolders(std::move(systemFolders))
{
}

XdgAutostartLoginItem XdgAutostartLoginItem::forRunningApplication()
{
    const MainBundle &bundle = MainBundle::shared();
    const QString id = bundle.bundleIdentifier().value_or(QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID));
    const QString name = bundle.string(QStringLiteral("CFBundleDisplayName"))
                             .value_or(bundle.string(QStringLiteral("CFBundleName")).value_or(QStringLiteral("Qorvel")));
    QStringList systemFolders;
    QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/etc/xdg");
    for (const QString &dir : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        if (QDir::isAbsolutePath(dir))
            systemFolders.append(dir + QStringLiteral("/autostart"));
    }
    return XdgAutostartLoginItem(id, name, QCoreApplication::applicationFilePath(),
                                 configDirectory(QStringLiteral("autostart")), systemFolders);
}

QString XdgAutostartLoginItem::entryPath() const
{
    return m_userFolder + QLatin1Char('/') + m_applicationID + QStringLiteral(".desktop");
}

QString XdgAutostartLoginItem::systemEntryPath() const
{
    for (const QString &folder : m_systemFolders) {
        const QString path = folder + QLatin1Char('/') + m_applicationID + QStringLiteral(".desktop");
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

LoginItemStatus XdgAutostartLoginItem::status() const
{
    if (!isValidApplicationID(m_applicationID) || !isExecutableFile(m_executablePath))
        return LoginItemStatus::notFound;
    // The user's entry overrides a system entry of the same name.
    EntryState state = readEntry(entryPath());
    if (state == EntryState::absent) {
        const QString system = systemEntryPath();
        if (!system.isEmpty())
            state = readEntry(system);
    }
    return state == EntryState::enabled ? LoginItemStatus::enabled : LoginItemStatus::notRegistered;
}

void XdgAutostartLoginItem::registerItem()
{
    if (!isValidApplicationID(m_applicationID))
        throw LoginItemError("the application identifier cannot name an autostart entry");
    if (!isExecutableFile(m_executablePath))
        throw LoginItemError("the application's executable was not found");
    writeEntry(false);
}

void XdgAutostartLoginItem::unregisterItem()
{
    if (!isValidApplicationID(m_applicationID))
        throw LoginItemError("the application identifier cannot name an autostart entry");
    if (!systemEntryPath().isEmpty()) {
        writeEntry(true);
        return;
    }
    if (::unlink(QFile::encodeName(entryPath()).constData()) != 0 && errno != ENOENT)
        throw LoginItemError(FileError::fromErrno(errno).describe().toStdString());
}

void XdgAutostartLoginItem::writeEntry(bool hidden)
{
    if (hasForbiddenControl(m_executablePath))
        throw LoginItemError("the executable's path cannot be written to a desktop entry");
    QString text = entryGroup + QLatin1Char('\n');
    text += QStringLiteral("Type=Application\n");
    text += QStringLiteral("Name=") + escapedValue(m_displayName) + QLatin1Char('\n');
    text += QStringLiteral("Exec=") + execValue(m_executablePath) + QLatin1Char('\n');
    text += QStringLiteral("Terminal=false\n");
    if (hidden)
        text += QStringLiteral("Hidden=true\n");
    else
        text += QStringLiteral("X-GNOME-Autostart-enabled=true\n");
    // The autostart folder is shared with every other application: created when missing, never
    // changed when it exists.
    if (auto error = writeFileAtomically(entryPath(), text.toUtf8(), FolderPolicy::CreateMissing))
        throw LoginItemError(error->describe().toStdString());
}

QString XdgAutostartLoginItem::execValue(const QString &program, const QStringList &arguments)
{
    QStringList parts{quotedArgument(program)};
    for (const QString &argument : arguments)
        parts.append(quotedArgument(argument));
    return escapedValue(parts.join(QLatin1Char(' ')));
}

QString XdgAutostartLoginItem::escapedValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else if (c == u' ' && i == 0)
            out += QStringLiteral("\\s"); // readers trim a leading space
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue; // not allowed in a value
        else
            out += c;
    }
    return out;
}

std::unique_ptr<LoginItem> makeXdgAutostartLoginItem()
{
    return std::make_unique<XdgAutostartLoginItem>(XdgAutostartLoginItem::forRunningApplication());
}

} // namespace qorvel
