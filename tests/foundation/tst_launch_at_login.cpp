#include "FakeLoginItem.h"
#include "foundation/LaunchAtLoginSettings.h"
#include "platform/linux/XdgAutostartLoginItem.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace qorvel;
using qorvel::test::FakeLoginItem;

Q_DECLARE_METATYPE(LoginItemStatus)

namespace {

const QString refusedSentence = QStringLiteral(
    "Linux could not change Launch at Login. Open your desktop's startup applications settings and try there.");

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int modeOf(const QString &path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return int(st.st_mode & 0777);
}

void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
}

} // namespace

class TestLaunchAtLogin : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    XdgAutostartLoginItem itemIn(const QString &userFolder, const QStringList &systemFolders = {},
                                 const QString &executable = QCoreApplication::applicationFilePath()) const
    {
        return XdgAutostartLoginItem(QStringLiteral("com.qorvel.app.test"), QStringLiteral("Qorvel Test"), executable,
                                     userFolder, systemFolders);
    }

private Q_SLOTS:
    void setEnabled_data()
    {
        QTest::addColumn<LoginItemStatus>("initial");
        QTest::addColumn<bool>("requested");
        QTest::addColumn<LoginItemStatus>("afterRegistering");
        QTest::addColumn<QList<bool>>("expectedChanges");
        QTest::addColumn<LoginItemStatus>("expectedStatus");
        using S = LoginItemStatus;
        QTest::newRow("enable") << S::notRegistered << true << S::enabled << QList<bool>{true} << S::enabled;
        QTest::newRow("disable") << S::enabled << false << S::enabled << QList<bool>{false} << S::notRegistered;
        QTest::newRow("enable while enabled: no call") << S::enabled << true << S::enabled << QList<bool>{} << S::enabled;
        QTest::newRow("disable while awaiting approval: no call")
            << S::requiresApproval << false << S::enabled << QList<bool>{} << S::requiresApproval;
        QTest::newRow("disable while not registered: no call")
            << S::notRegistered << false << S::enabled << QList<bool>{} << S::notRegistered;
        QTest::newRow("enable while awaiting approval: registers, then re-reads")
            << S::requiresApproval << true << S::requiresApproval << QList<bool>{true} << S::requiresApproval;
    }
    void setEnabled()
    {
        QFETCH(LoginItemStatus, initial);
        QFETCH(bool, requested);
        QFETCH(LoginItemStatus, afterRegistering);
        QFETCH(QList<bool>, expectedChanges);
        QFETCH(LoginItemStatus, expectedStatus);
        FakeLoginItem item;
        item.currentStatus = initial;
        item.statusAfterRegistering = afterRegistering;
        LaunchAtLoginSettings settings(item);
        QCOMPARE(settings.status(), initial);
        settings.setEnabled(requested);
        QCOMPARE(item.changes, expectedChanges);
        QCOMPARE(settings.status(), expectedStatus);
        QCOMPARE(settings.isEnabled(), expectedStatus == LoginItemStatus::enabled);
        QCOMPARE(settings.requiresApproval(), expectedStatus == LoginItemStatus::requiresApproval);
        QVERIFY(settings.errorMessage().isEmpty());
    }

    void refusedChangeShowsTheSentenceUntilTheNextAttempt()
    {
        FakeLoginItem item;
        LaunchAtLoginSettings settings(item);
        QSignalSpy messages(&settings, &LaunchAtLoginSettings::errorMessageChanged);
        item.refuse = true;
        QTest::ignoreMessage(QtCriticalMsg, "Failed to update launch at login: refused by the fake");
        settings.setEnabled(true);
        QCOMPARE(settings.errorMessage(), refusedSentence);
        QCOMPARE(settings.status(), LoginItemStatus::notRegistered);
        QCOMPARE(messages.count(), 1);

        item.refuse = false;
        settings.setEnabled(true);
        QVERIFY(settings.errorMessage().isEmpty());
        QCOMPARE(settings.status(), LoginItemStatus::enabled);
        QCOMPARE(item.changes, (QList<bool>{true, true}));
    }

    void autostartEntryFollowsTheToggle()
    {
        const QString folder = m_dir.filePath(QStringLiteral("toggle/config/autostart"));
        XdgAutostartLoginItem item = itemIn(folder);
        const QString entry = folder + QStringLiteral("/com.qorvel.app.test.desktop");
        QCOMPARE(item.entryPath(), entry);
        LaunchAtLoginSettings settings(item);
        QSignalSpy statuses(&settings, &LaunchAtLoginSettings::statusChanged);
        QVERIFY(!settings.isEnabled());
        QVERIFY(!QFile::exists(entry));

        settings.setEnabled(true);
        QVERIFY(settings.isEnabled());
        QVERIFY(settings.errorMessage().isEmpty());
        QCOMPARE(statuses.count(), 1);
        QCOMPARE(modeOf(entry), 0600);
        const QString text = readText(entry);
        QVERIFY(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
        QVERIFY(text.contains(QStringLiteral("\nType=Application\n")));
        QVERIFY(text.contains(QStringLiteral("\nName=Qorvel Test\n")));
        QVERIFY(text.contains(QStringLiteral("\nExec=")
                              + XdgAutostartLoginItem::execValue(QCoreApplication::applicationFilePath()) + QLatin1Char('\n')));
        QVERIFY(text.contains(QStringLiteral("\nX-GNOME-Autostart-enabled=true\n")));

        settings.setEnabled(false);
        QVERIFY(!settings.isEnabled());
        QVERIFY(!QFile::exists(entry));
        QCOMPARE(statuses.count(), 2);
    }

    // The autostart folder belongs to the desktop: an existing one keeps its mode, a missing one is made.
    void autostartFolderKeepsItsMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("shared") << 0755;
        QTest::newRow("private") << 0700;
    }
    void autostartFolderKeepsItsMode()
    {
        QFETCH(int, mode);
        const QString folder = m_dir.filePath(QStringLiteral("mode-%1/config/autostart").arg(mode, 0, 8));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(::chmod(QFile::encodeName(folder).constData(), mode_t(mode)) == 0);
        const QString parent = QFileInfo(folder).absolutePath();
        QVERIFY(::chmod(QFile::encodeName(parent).constData(), 0755) == 0);
        XdgAutostartLoginItem item = itemIn(folder);
        item.registerItem();
        QCOMPARE(modeOf(folder), mode);
        QCOMPARE(modeOf(parent), 0755);
        item.unregisterItem();
        QCOMPARE(modeOf(folder), mode);

        const QString missing = m_dir.filePath(QStringLiteral("mode-missing-%1/autostart").arg(mode, 0, 8));
        itemIn(missing).registerItem();
        QCOMPARE(modeOf(missing), 0700);
    }

    void entriesSwitchedOffByTheDesktopCountAsOff_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<LoginItemStatus>("expected");
        QTest::newRow("plain") << "[Desktop Entry]\nType=Application\nExec=x\n" << LoginItemStatus::enabled;
        QTest::newRow("hidden") << "[Desktop Entry]\nExec=x\nHidden=true\n" << LoginItemStatus::notRegistered;
        QTest::newRow("GNOME switch off") << "[Desktop Entry]\nExec=x\nX-GNOME-Autostart-enabled=false\n"
                                          << LoginItemStatus::notRegistered;
        QTest::newRow("hidden in another group only")
            << "[Desktop Entry]\nExec=x\n[Desktop Action a]\nHidden=true\n" << LoginItemStatus::enabled;
    }
    void entriesSwitchedOffByTheDesktopCountAsOff()
    {
        QFETCH(QString, text);
        QFETCH(LoginItemStatus, expected);
        const QString folder = m_dir.filePath(QStringLiteral("states/%1").arg(QTest::currentDataTag()));
        QVERIFY(QDir().mkpath(folder));
        XdgAutostartLoginItem item = itemIn(folder);
        writeText(item.entryPath(), text);
        QCOMPARE(item.status(), expected);
    }

    void systemEntryIsSwitchedOffByAHiddenUserEntry()
    {
        const QString userFolder = m_dir.filePath(QStringLiteral("system/user"));
        const QString systemFolder = m_dir.filePath(QStringLiteral("system/etc/autostart"));
        QVERIFY(QDir().mkpath(systemFolder));
        writeText(systemFolder + QStringLiteral("/com.qorvel.app.test.desktop"),
                  QStringLiteral("[Desktop Entry]\nType=Application\nExec=/usr/bin/qorvel\n"));
        XdgAutostartLoginItem item = itemIn(userFolder, {systemFolder});
        QCOMPARE(item.status(), LoginItemStatus::enabled);

        item.unregisterItem();
        QCOMPARE(item.status(), LoginItemStatus::notRegistered);
        QVERIFY(readText(item.entryPath()).contains(QStringLiteral("\nHidden=true\n")));

        item.registerItem();
        QCOMPARE(item.status(), LoginItemStatus::enabled);
    }

    void refusedWritesGiveTheSentence()
    {
        // The autostart folder's parent is a file: the folder cannot be made (also for root).
        const QString blocker = m_dir.filePath(QStringLiteral("blocked"));
        writeText(blocker, QStringLiteral("not a folder"));
        XdgAutostartLoginItem item = itemIn(blocker + QStringLiteral("/autostart"));
        LaunchAtLoginSettings settings(item);
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("^Failed to update launch at login: ")));
        settings.setEnabled(true);
        QCOMPARE(settings.errorMessage(), refusedSentence);
        QCOMPARE(settings.status(), LoginItemStatus::notRegistered);
    }

    void missingExecutableIsNotFoundAndRefused()
    {
        XdgAutostartLoginItem item = itemIn(m_dir.filePath(QStringLiteral("missing")), {},
                                            m_dir.filePath(QStringLiteral("no-such-program")));
        QCOMPARE(item.status(), LoginItemStatus::notFound);
        QVERIFY_THROWS_EXCEPTION(LoginItemError, item.registerItem());
        QVERIFY(!QFile::exists(item.entryPath()));
    }

    void execValue_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << "/usr/bin/qorvel" << "/usr/bin/qorvel";
        QTest::newRow("space") << "/opt/My Apps/qorvel" << "\"/opt/My Apps/qorvel\"";
        QTest::newRow("dollar") << "/opt/a$b/qorvel" << "\"/opt/a\\\\$b/qorvel\"";
        QTest::newRow("backslash") << "/opt/a\\b/qorvel" << "\"/opt/a\\\\\\\\b/qorvel\"";
        QTest::newRow("double quote") << "/opt/a\"b/qorvel" << "\"/opt/a\\\\\"b/qorvel\"";
        QTest::newRow("backtick") << "/opt/a`b/qorvel" << "\"/opt/a\\\\`b/qorvel\"";
        QTest::newRow("single quote") << "/home/o'neil/qorvel" << "\"/home/o'neil/qorvel\"";
        QTest::newRow("percent, not a field code") << "/opt/100%/qorvel" << "/opt/100%%/qorvel";
        QTest::newRow("percent inside quotes") << "/opt/100% sure/qorvel" << "\"/opt/100%% sure/qorvel\"";
        QTest::newRow("line break") << "/opt/a\nb/qorvel" << "\"/opt/a\\nb/qorvel\"";
    }
    void execValue()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        QCOMPARE(XdgAutostartLoginItem::execValue(program), expected);
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launch_at_login.moc"
