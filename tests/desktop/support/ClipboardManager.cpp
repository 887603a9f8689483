#include "ClipboardManager.h"

#include "ClipboardProbe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace qorvel::test {

namespace {

bool writeFile(const QString &path, const QByteArray &contents)
{
    if (!QFileInfo(path).dir().mkpath(QStringLiteral(".")))
        return false;
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

const char *boolean(bool value) { return value ? "true" : "false"; }

} // namespace

ClipboardManager::~ClipboardManager()
{
    m_process.terminate();
    if (!m_process.waitForFinished(3000))
        m_process.kill();
    m_process.waitForFinished(3000);
}

bool ClipboardManager::configure(const QString &name, bool sync, const QString &config)
{
    // GLib applications read a settings file of their own with the keyfile backend: no dconf.
    const QString keyfile = config + QStringLiteral("/glib-2.0/settings/keyfile");
    if (name == QLatin1String("parcellite") || name == QLatin1String("clipit"))
        return !sync
            || writeFile(config + QLatin1Char('/') + name + QLatin1Char('/') + name + QStringLiteral("rc"),
                         "[rc]\nuse_copy=true\nuse_primary=true\nsynchronize=true\nsave_history=false\n");
    if (name == QLatin1String("diodon"))
        return writeFile(keyfile, QByteArray("[net/launchpad/Diodon/clipboard]\nuse-primary=") + boolean(sync)
                                      + "\nsynchronize-clipboards=" + boolean(sync) + "\n");
    if (name == QLatin1String("gpaste"))
        return writeFile(keyfile, QByteArray("[org/gnome/GPaste]\nsave-history=false\nprimary-to-history=")
                                      + boolean(sync) + "\nsynchronize-clipboards=" + boolean(sync) + "\n");
    if (name == QLatin1String("copyq"))
        return !sync
            || writeFile(config + QStringLiteral("/copyq/copyq.conf"),
                         "[Options]\ncheck_clipboard=true\ncheck_selection=true\ncopy_clipboard=true\ncopy_selection=true\n");
    if (name == QLatin1String("xfce4-clipman")) {
        // Its settings live in xfconf, behind the session bus.
        for (const char *property : {"/settings/add-primary-clipboard", "/settings/sync-primary-clipboard"})
            if (QProcess::execute(QStringLiteral("xfconf-query"),
                                  {QStringLiteral("-c"), QStringLiteral("xfce4-panel"), QStringLiteral("-p"),
                                   QStringLiteral("/plugins/clipman") + QLatin1String(property), QStringLiteral("-n"),
                                   QStringLiteral("-t"), QStringLiteral("bool"), QStringLiteral("-s"),
                                   QLatin1String(boolean(sync))})
                != 0)
                return false;
        return true;
    }
    return false;
}

bool ClipboardManager::start(const QString &name, bool synchronise)
{
    if (name == QLatin1String("late"))
        return startLate(2000);
    if (name == QLatin1String("quick"))
        return startLate(15);
    if (name == QLatin1String("session"))
        return startSession();
    const QString config = m_home.filePath(QStringLiteral("config"));
    if (!configure(name, synchronise, config))
        return false;
    // Debian's clipit command only tells that it is deprecated; the program itself is clipit.real.
    const QString program = name == QLatin1String("clipit")   ? QStringLiteral("clipit.real")
                            : name == QLatin1String("gpaste") ? QStringLiteral("/usr/libexec/gpaste/gpaste-daemon")
                                                              : name;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(program, {});
    if (!m_process.waitForStarted())
        return false;
    spinUntil([] { return false; }, 1500); // it takes over the selections it watches
    return m_process.state() == QProcess::Running;
}

// A stand-in for a manager in sync mode: each new PRIMARY text goes onto the clipboard `delayMs` later.
bool ClipboardManager::startLate(int delayMs)
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QORVEL_LATE_MANAGER_PATH),
                    {QString::number(delayMs), QStringLiteral(QORVEL_CLIPBOARD_OWNER_PATH)});
    return m_process.waitForStarted() && m_process.waitForReadyRead(5000)
        && m_process.readLine().trimmed() == "ready";
}

bool ClipboardManager::startSession()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral(QORVEL_SAVE_TARGETS_MANAGER_PATH), {});
    return m_process.waitForStarted() && m_process.waitForReadyRead(5000)
        && m_process.readLine().trimmed() == "ready";
}

} // namespace qorvel::test
