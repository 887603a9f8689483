// Qorvel opened from the applications menu, as scripts/run installs it, while its local service is
// down: the entry's launcher starts the service and Qorvel corrects through it; with the service gone
// under it, a press leaves the field as it was and fails as an unreachable service. With the program
// itself gone, the entry says so where the user looks. The application, the service program and
// scripts/launch are the real ones, in a build folder of their own.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "LocalServiceApp.h"
#include "TargetApp.h"

#include "foundation/QtHttpTransport.h"

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QString email = QStringLiteral("lin@example.com");
const QString password = QStringLiteral("menu entry 1984");
const QString bundleID = QFileInfo(QStringLiteral(QORVEL_DESKTOP_TEMPLATE)).fileName().remove(QStringLiteral(".desktop.in"));

bool lives(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// The running processes whose program is `path`.
QList<qint64> processesOf(const QString &path)
{
    QList<qint64> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (number && QFile::symLinkTarget(QStringLiteral("/proc/%1/exe").arg(entry)) == path && lives(pid))
            found << pid;
    }
    return found;
}

// The session's notification service, as a desktop has one: it notes what it is asked to show.
class NotificationService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QStringList shown; // "summary: body"

    bool start()
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        return bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this, QDBusConnection::ExportAllSlots)
            && bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~NotificationService() override
    {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
        bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
    }

public Q_SLOTS:
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &, const QVariantMap &, int)
    {
        shown << summary + QStringLiteral(": ") + body;
        return uint(shown.size());
    }
};

// The visible windows titled `title`, by xdotool.
QStringList windowsTitled(const QString &title)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    if (!search.waitForFinished(10000))
        return {};
    return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

} // namespace

class AppMenuEntryTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;

    QString path(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }
    QString statePath() const { return path(QStringLiteral("service/service.json")); }
    QJsonObject state() const
    {
        QFile file(statePath());
        return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
    }
    qint64 servicePid() const { return state().value(QStringLiteral("pid")).toInteger(); }

    // A build folder as scripts/run leaves it: the application, the service and the entry tool.
    bool placeBuild()
    {
        const QDir root(m_root.path());
        for (const char *folder : {"build/src", "build/tools/dev-backend", "build/tools/desktop-entry", "build/resources", "home"})
            if (!root.mkpath(QString::fromLatin1(folder)))
                return false;
        return QFile::copy(QStringLiteral(QORVEL_APP_PATH), path(QStringLiteral("build/src/qorvel")))
            && QFile::link(QStringLiteral(QORVEL_DEV_BACKEND), path(QStringLiteral("build/tools/dev-backend/qorvel-dev-backend")))
            && QFile::link(QStringLiteral(QORVEL_DESKTOP_ENTRY_TOOL),
                           path(QStringLiteral("build/tools/desktop-entry/qorvel-desktop-entry")))
            && QFile::copy(QStringLiteral(QORVEL_BUILT_INFO_PLIST), path(QStringLiteral("build/resources/Info.plist")))
            && QFile::copy(QStringLiteral(QORVEL_DESKTOP_TEMPLATE),
                           path(QStringLiteral("build/resources/%1.desktop.in").arg(bundleID)));
    }

    // The preferences of a finished onboarding at the "Fast" speed.
    bool writePreferences()
    {
        if (!QDir().mkpath(path(QStringLiteral("config/QorvelVPS"))))
            return false;
        const QJsonObject entries{
            {QStringLiteral("qorvelOnboardingCompletedVersion"), AppUnderTest::typed(QStringLiteral("integer"), 1)},
            {QStringLiteral("qorvelCloudModel"), AppUnderTest::typed(QStringLiteral("string"), QStringLiteral("fast"))}};
        QFile prefs(path(QStringLiteral("config/QorvelVPS/%1.json").arg(bundleID)));
        return prefs.open(QIODevice::WriteOnly) && prefs.write(QJsonDocument(entries).toJson()) > 0;
    }

    // A confirmed account on the running service, its session in the keyring where Qorvel finds it.
    // The confirmation link comes from the service's console.
    bool signIn(QProcess &console)
    {
        const QJsonObject running = state();
        TestBackendAccount account(QUrl(running.value(QStringLiteral("authUrl")).toString()),
                                   QSslCertificate::fromPath(running.value(QStringLiteral("caFile")).toString()), bundleID);
        if (await(account.auth->signUp(email, password)) != std::optional<bool>(false))
            return false;
        QByteArray said;
        const QRegularExpression linkForm(QStringLiteral("confirmation e-mail to \\S+: (\\S+)"));
        QRegularExpressionMatch link;
        if (!spinUntil([&] {
                said += console.readAllStandardOutput();
                return (link = linkForm.match(QString::fromUtf8(said))).hasMatch();
            }, 20000))
            return false;
        const auto confirmed = await(account.transport.send(HttpRequest{"GET", QUrl(link.captured(1)), {}, {}}));
        if (!confirmed || confirmed->status >= 400)
            return false;
        return await(account.auth->signIn(email, password)) == std::optional<bool>(true) && account.store.loadSession();
    }

    // Qorvel of this build has started and let its splash go; what did not happen otherwise.
    QString qorvelShown(qint64 *pid)
    {
        const QString program = path(QStringLiteral("build/src/qorvel"));
        if (!spinUntil([&] { return processesOf(program).size() == 1; }, 30000))
            return QStringLiteral("Qorvel did not start");
        *pid = processesOf(program).first();
        const auto splashShown = [pid] {
            QProcess search;
            search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                     QStringLiteral("--pid"), QString::number(*pid)});
            return search.waitForFinished(10000) && search.exitCode() == 0
                && !search.readAllStandardOutput().trimmed().isEmpty();
        };
        spinUntil(splashShown, 10000);
        if (!spinUntil([&] { return !splashShown(); }, 30000))
            return QStringLiteral("the splash stayed");
        return {};
    }

private Q_SLOTS:
    void menuEntryStartsTheServiceItNeeds()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty())
            QSKIP("gio is not installed (scripts/test installs it)");
        QVERIFY(placeBuild());
        QVERIFY(writePreferences());
        QVERIFY(unlockSessionKeyring(bundleID));
        QVERIFY(enableAccessibilityBus());
        QProcessEnvironment user = applicationEnvironment(m_root.path());
        QVERIFY(!user.isEmpty());
        user.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        // A plain window manager, as the menu's launcher of a desktop xdg-open does not know.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
            user.remove(QString::fromLatin1(name));

        // scripts/run's start: the service, Qorvel, and the menu's entry. An account is made on the
        // service meanwhile; then Qorvel quits, and the service with it.
        QProcess run;
        QProcessEnvironment runEnvironment = user;
        runEnvironment.insert(QStringLiteral("QORVEL_BUILD_DIR"), path(QStringLiteral("build")));
        runEnvironment.insert(QStringLiteral("QORVEL_SERVICE_DATA"), path(QStringLiteral("service")));
        runEnvironment.insert(QStringLiteral("QORVEL_SERVICE_PORT"), QStringLiteral("0"));
        run.setProcessEnvironment(runEnvironment);
        run.setProcessChannelMode(QProcess::SeparateChannels);
        run.start(QStringLiteral(QORVEL_LAUNCH_SCRIPT), {});
        QVERIFY(spinUntil([&] { return lives(servicePid()); }, 60000));
        QVERIFY(signIn(run));
        const qint64 firstService = servicePid();
        // The start has become Qorvel (its entry and Info.plist written) before Qorvel quits.
        QVERIFY(spinUntil([&] { return processesOf(path(QStringLiteral("build/src/qorvel"))).contains(run.processId()); },
                          30000));
        ::kill(pid_t(run.processId()), SIGTERM);
        QVERIFY(run.waitForFinished(60000));
        QVERIFY2(spinUntil([&] { return !lives(firstService) && !QFile::exists(statePath()); }, 20000),
                 "the service outlived the Qorvel it was started for");

        // The menu opens the entry: its launcher brings the service up again, and Qorvel against it.
        const QString entry = path(QStringLiteral("data/applications/%1.desktop").arg(bundleID));
        QVERIFY(QFile::exists(entry));
        QProcess menu;
        menu.setProcessEnvironment(user);
        menu.setWorkingDirectory(path(QStringLiteral("home")));
        // Its output is a pipe that closes when gio ends, at once, as some openers' is: the launcher,
        // the service and Qorvel outlive it.
        menu.setProcessChannelMode(QProcess::MergedChannels);
        menu.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
        QVERIFY(menu.waitForStarted());
        qint64 qorvel = 0;
        const QString notShown = qorvelShown(&qorvel);
        QVERIFY2(notShown.isEmpty(), qPrintable(notShown));
        QVERIFY(lives(servicePid()));
        QVERIFY(servicePid() != firstService);

        // Signed in on the service the menu started, it corrects another application's text.
        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("I beleive teh cat")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("I believe the cat"), 20000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));
        const QString log = path(QStringLiteral("data/QorvelVPS/Diagnostics/qorvel-diagnostics.jsonl"));
        QVERIFY(spinUntil([&] { return lastRecord(log, QStringLiteral("correction_succeeded")).has_value(); }, 10000));

        // The service goes away under it: the field stays, and the failure is an unreachable service
        // (whose sentence says that the local Qorvel service is not running).
        const qint64 secondService = servicePid();
        ::kill(pid_t(secondService), SIGTERM);
        QVERIFY(spinUntil([&] { return !lives(secondService); }, 20000));
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("teh dog")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return lastRecord(log, QStringLiteral("correction_failed")).has_value(); }, 20000));
        QCOMPARE(lastRecord(log, QStringLiteral("correction_failed"))->value(QStringLiteral("reason")).toString(),
                 QStringLiteral("network_unreachable"));
        QCOMPARE(target.text(QStringLiteral("editor")), QStringLiteral("teh dog"));

        ::kill(pid_t(qorvel), SIGTERM);
        QVERIFY(spinUntil([&] { return !lives(qorvel); }, 60000));
        menu.waitForFinished(10000);

        // A build that never linked the program whole took it away: opened from the menu, the entry
        // says what is missing as a notification, or, where no notification service runs, in a window.
        QVERIFY(QFile::remove(path(QStringLiteral("build/src/qorvel"))));
        const auto openMenuEntry = [&](QProcess &opener) {
            opener.setProcessEnvironment(user);
            opener.setWorkingDirectory(path(QStringLiteral("home")));
            opener.setProcessChannelMode(QProcess::MergedChannels);
            opener.start(QStringLiteral("gio"), {QStringLiteral("launch"), entry});
            return opener.waitForStarted();
        };
        {
            NotificationService notifications;
            QVERIFY(notifications.start());
            QProcess opener;
            QVERIFY(openMenuEntry(opener));
            QVERIFY2(spinUntil([&] { return !notifications.shown.isEmpty(); }, 20000), "no notification");
            QVERIFY2(notifications.shown.first().startsWith(QStringLiteral("Qorvel could not start: ")),
                     qPrintable(notifications.shown.first()));
            QVERIFY2(notifications.shown.first().contains(path(QStringLiteral("build/src/qorvel")) + QStringLiteral(" is missing")),
                     qPrintable(notifications.shown.first()));
            opener.waitForFinished(10000);
        }
        QVERIFY(windowsTitled(QStringLiteral("Qorvel")).isEmpty());
        QProcess opener;
        QVERIFY(openMenuEntry(opener));
        QStringList windows;
        QVERIFY2(spinUntil([&] { return !(windows = windowsTitled(QStringLiteral("Qorvel"))).isEmpty(); }, 20000),
                 "no window");
        // The window is the launcher's, and goes with this test.
        QProcess owner;
        owner.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowpid"), windows.first()});
        QVERIFY(owner.waitForFinished(10000));
        const qint64 window = owner.readAllStandardOutput().trimmed().toLongLong();
        QVERIFY(window > 0);
        ::kill(pid_t(window), SIGTERM);
        QVERIFY(spinUntil([&] { return !lives(window); }, 10000));
        opener.waitForFinished(10000);
    }
};

QTEST_MAIN(AppMenuEntryTest)
#include "tst_app_menu_entry.moc"
