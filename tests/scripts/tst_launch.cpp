// scripts/launch, the part of scripts/run that starts the local service and Qorvel, against a build
// folder made of the real service and desktop-entry tool and a stand-in for Qorvel that keeps the
// application's one-instance rule: a start that finds one running hands over and ends.
#include "foundation/QorvelRuntimeConfiguration.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <functional>
#include <optional>

#include <csignal>
#include <sys/types.h>

using qorvel::QorvelRuntimeConfiguration;

namespace {

// The build's bundle identifier, which names its desktop entry's template.
const QString bundleID = QFileInfo(QStringLiteral(QORVEL_DESKTOP_TEMPLATE)).fileName().remove(QStringLiteral(".desktop.in"));

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(50);
    }
    return true;
}

bool processLives(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype end = line.lastIndexOf(')');
    return end > 0 && line.size() > end + 2 && line.at(end + 2) != 'Z';
}

// A user's folders, a build folder as scripts/run leaves it and the service's data folder, all in
// one temporary place.
class Setup {
public:
    Setup()
    {
        const QDir root(m_root.path());
        for (const char *folder : {"build/src", "build/tools/dev-backend", "build/tools/desktop-entry", "build/resources",
                                   "home", "data", "config", "cache", "runtime"})
            root.mkpath(QString::fromLatin1(folder));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::link(QStringLiteral(QORVEL_DEV_BACKEND), root.filePath(QStringLiteral("build/tools/dev-backend/qorvel-dev-backend")));
        QFile::link(QStringLiteral(QORVEL_DESKTOP_ENTRY_TOOL),
                    root.filePath(QStringLiteral("build/tools/desktop-entry/qorvel-desktop-entry")));
        QFile::copy(QStringLiteral(QORVEL_BUILT_INFO_PLIST), root.filePath(QStringLiteral("build/resources/Info.plist")));
        QFile::copy(QStringLiteral(QORVEL_DESKTOP_TEMPLATE),
                    root.filePath(QStringLiteral("build/resources/%1.desktop.in").arg(bundleID)));

        // The stand-in records each start ("primary" or "handover", its pid and arguments); the primary
        // holds the instance lock, as Qorvel does, until it is ended.
        QFile fake(root.filePath(QStringLiteral("build/src/qorvel")));
        fake.open(QIODevice::WriteOnly);
        fake.write(QStringLiteral("#!/usr/bin/env bash\n"
                                  "exec 9>>\"$XDG_RUNTIME_DIR/%1.instance.lock\"\n"
                                  "if flock -n 9; then\n"
                                  "  echo \"primary $$ $*\" >>%2\n"
                                  "  while :; do sleep 0.05 9>&-; done\n"
                                  "fi\n"
                                  "echo \"handover $$ $*\" >>%2\n")
                       .arg(bundleID, root.filePath(QStringLiteral("qorvel.log")))
                       .toUtf8());
        fake.close();
        fake.setPermissions(fake.permissions() | QFile::ExeOwner);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("QORVEL_BUILD_DIR"), root.filePath(QStringLiteral("build")));
        m_env.insert(QStringLiteral("QORVEL_SERVICE_DATA"), serviceFolder());
        m_env.insert(QStringLiteral("QORVEL_SERVICE_PORT"), QStringLiteral("0"));
        // No session bus: nothing here needs one, and openers that look for one must not start one.
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=") + root.filePath(QStringLiteral("no-bus")));
        // Nothing here draws: a start that fails says so on its console alone, never in a window.
        m_env.remove(QStringLiteral("DISPLAY"));
        // A plain window manager: no desktop that xdg-open knows.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"})
            m_env.remove(QString::fromLatin1(name));
    }

    ~Setup()
    {
        // Whatever still runs ends with the test: the stand-ins, then the service (whose keeper goes
        // with it). Only processes of this setup: a recorded pid may belong to another program by now.
        for (const QString &line : log())
            endIfOurs(pidOf(line));
        if (const auto pid = servicePid())
            endIfOurs(*pid);
        waitFor([this] { return !servicePid() || !processLives(*servicePid()); }, 10000);
    }

    QString path(const QString &relative) const { return QDir(m_root.path()).filePath(relative); }
    QString serviceFolder() const { return path(QStringLiteral("service")); }
    QString statePath() const { return path(QStringLiteral("service/service.json")); }
    QString plistPath() const { return path(QStringLiteral("build/src/Info.plist")); }
    QString entryPath() const { return path(QStringLiteral("data/applications/%1.desktop").arg(bundleID)); }
    QProcessEnvironment &environment() { return m_env; }

    // A start of scripts/launch (or of `program`), its console kept apart.
    void start(QProcess &process, const QStringList &arguments = {}, const QString &program = QStringLiteral(QORVEL_LAUNCH_SCRIPT))
    {
        process.setProcessEnvironment(m_env);
        process.start(program, arguments);
    }

    QStringList log() const
    {
        QFile file(path(QStringLiteral("qorvel.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList starts(const QString &kind) const { return log().filter(QRegularExpression(QLatin1Char('^') + kind + QLatin1Char(' '))); }
    qint64 pidOf(const QString &start) const { return start.section(QLatin1Char(' '), 1, 1).toLongLong(); }

    // The pid the state file names; none while there is no state file.
    std::optional<qint64> servicePid() const
    {
        QFile file(statePath());
        if (!file.open(QIODevice::ReadOnly))
            return std::nullopt;
        const QJsonValue pid = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("pid"));
        return pid.isDouble() ? std::optional<qint64>(pid.toInteger()) : std::nullopt;
    }
    bool serviceRuns() const { return servicePid() && processLives(*servicePid()); }
    // The service came down: its process has ended and it removed its state file.
    bool serviceStopped(qint64 pid) const
    {
        return waitFor([&] { return !processLives(pid) && !QFile::exists(statePath()); }, 15000);
    }

    // Ends a process whose command line names this setup's folder.
    void endIfOurs(qint64 pid) const
    {
        QFile commandLine(QStringLiteral("/proc/%1/cmdline").arg(pid));
        if (pid > 0 && commandLine.open(QIODevice::ReadOnly) && commandLine.readAll().contains(m_root.path().toUtf8()))
            ::kill(pid_t(pid), SIGTERM);
    }

    // A project folder with the real scripts/run and scripts/launch and the icon, a bootstrap that
    // has nothing to install, and a cmake on PATH that records its calls: the build folder is
    // already as a build leaves it.
    QString makeProject()
    {
        const QDir root(m_root.path());
        root.mkpath(QStringLiteral("project/scripts"));
        root.mkpath(QStringLiteral("project/resources/icons"));
        root.mkpath(QStringLiteral("bin"));
        QFile::copy(QStringLiteral(QORVEL_RUN_SCRIPT), path(QStringLiteral("project/scripts/run")));
        QFile::copy(QStringLiteral(QORVEL_LAUNCH_SCRIPT), path(QStringLiteral("project/scripts/launch")));
        QFile::copy(QStringLiteral(QORVEL_ICON_SOURCE), path(QStringLiteral("project/resources/icons/qorvel.svg")));
        writeExecutable(path(QStringLiteral("project/scripts/bootstrap")), "#!/usr/bin/env bash\nexit 0\n");
        writeExecutable(path(QStringLiteral("bin/cmake")),
                        "#!/usr/bin/env bash\necho \"$*\" >>" + path(QStringLiteral("cmake.log")).toUtf8() + "\n");
        m_env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
        return path(QStringLiteral("project"));
    }
    // A gdbus on PATH that stands for the session's notification service: it notes each call's
    // arguments, tab-separated, and answers Notify with ids 1, 2, 3...
    void standInNotifications()
    {
        const QDir root(m_root.path());
        root.mkpath(QStringLiteral("bin"));
        writeExecutable(path(QStringLiteral("bin/gdbus")), "#!/usr/bin/env bash\ncd " + m_root.path().toUtf8() + "\n"
                        R"SH((IFS=$'\t'; echo "$*") >>gdbus.log
if [[ " $* " == *".Notify "* ]]; then
  count=$(( $(cat notified 2>/dev/null || echo 0) + 1 ))
  echo $count >notified
  echo "(uint32 $count,)"
fi
)SH");
        m_env.insert(QStringLiteral("PATH"), path(QStringLiteral("bin")) + QLatin1Char(':') + m_env.value(QStringLiteral("PATH")));
    }
    // The stand-in's calls, each as its arguments from the method on.
    QList<QStringList> notificationCalls() const
    {
        QList<QStringList> calls;
        for (const QString &line : QString::fromUtf8(bytes(path(QStringLiteral("gdbus.log")))).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList arguments = line.split(u'\t');
            const qsizetype method = arguments.indexOf(QStringLiteral("--method"));
            calls << (method >= 0 ? arguments.mid(method + 1) : arguments);
        }
        return calls;
    }

    QStringList cmakeCalls() const
    {
        return QString::fromUtf8(bytes(path(QStringLiteral("cmake.log")))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Where GTK's icon theme finds an application icon of that name for this user; none when GTK
    // cannot be asked from Python here.
    std::optional<QString> lookUpIcon(const QString &name) const
    {
        QProcess python;
        python.setProcessEnvironment(m_env);
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral(R"PY(
import sys
try:
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import Gtk
except (ImportError, ValueError):
    sys.exit(3)
found = Gtk.IconTheme.new().lookup_icon(sys.argv[1], 48, 0)
print(found.get_filename() if found else "")
)PY"),
                      name});
        if (!python.waitForFinished(30000) || python.exitCode() == 3)
            return std::nullopt;
        return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
    }

    static void writeExecutable(const QString &path, const QByteArray &text)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        QVERIFY(file.setPermissions(file.permissions() | QFile::ExeOwner));
    }

    static QByteArray bytes(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_env;
};

} // namespace

class TestLaunch : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartHandsOverAndLeavesTheServiceAlone()
    {
        Setup setup;
        QProcess first;
        setup.start(first);
        QVERIFY2(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 1; }, 60000),
                 first.readAllStandardError().constData());
        QVERIFY(setup.serviceRuns());
        const qint64 service = *setup.servicePid();
        const QByteArray state = Setup::bytes(setup.statePath());
        const QByteArray plist = Setup::bytes(setup.plistPath());
        const QDateTime stateWritten = QFileInfo(setup.statePath()).lastModified();
        const QDateTime plistWritten = QFileInfo(setup.plistPath()).lastModified();
        QVERIFY(plist.contains(QJsonDocument::fromJson(state).object().value(QStringLiteral("correctionUrl")).toString().toUtf8()));

        // The menu's entry starts this build through its launcher, which names this build and service.
        const QByteArray entry = Setup::bytes(setup.entryPath());
        const QString launcher = setup.path(QStringLiteral("build/qorvel-launch"));
        QVERIFY2(entry.contains("Exec=" + launcher.toUtf8() + " %u"), entry.constData());
        QVERIFY(Setup::bytes(launcher).contains(setup.serviceFolder().toUtf8()));

        QProcess second;
        setup.start(second, {QStringLiteral("qorvelvps://auth/callback?code=x")});
        QVERIFY(second.waitForFinished(60000));
        const QByteArray said = second.readAllStandardOutput();
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(said.contains("already runs (pid " + QByteArray::number(service)), said.constData());
        QVERIFY2(said.contains("Qorvel is already running; handing over to it"), said.constData());
        QVERIFY2(said.contains("its certificate authority, to trust in your browser: " + setup.serviceFolder().toUtf8() + "/ca.pem"),
                 said.constData());
        QCOMPARE(setup.starts(QStringLiteral("handover")).size(), 1);
        QVERIFY(setup.starts(QStringLiteral("handover")).first().endsWith(QStringLiteral("qorvelvps://auth/callback?code=x")));

        // The running service's state and the Info.plist written for it are as they were.
        QCOMPARE(Setup::bytes(setup.statePath()), state);
        QCOMPARE(QFileInfo(setup.statePath()).lastModified(), stateWritten);
        QCOMPARE(Setup::bytes(setup.plistPath()), plist);
        QCOMPARE(QFileInfo(setup.plistPath()).lastModified(), plistWritten);
        QVERIFY(processLives(service));

        // Qorvel quits: nothing uses the service any more, and it stops.
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(setup.serviceStopped(service));
    }

    void startsAtOnceShareOneService()
    {
        Setup setup;
        QProcess one;
        QProcess other;
        setup.start(one);
        setup.start(other);
        QVERIFY(waitFor([&] { return setup.log().size() == 2; }, 90000));
        QCOMPARE(setup.starts(QStringLiteral("primary")).size(), 1);
        QCOMPARE(setup.starts(QStringLiteral("handover")).size(), 1);
        const bool oneHandedOver = setup.pidOf(setup.starts(QStringLiteral("handover")).first()) == one.processId();
        QProcess &handedOver = oneHandedOver ? one : other;
        QProcess &primary = oneHandedOver ? other : one;
        QVERIFY(handedOver.waitForFinished(10000));
        // The start that handed over used the service the other one started.
        const QByteArray said = handedOver.readAllStandardOutput();
        QVERIFY2(said.contains("already runs"), said.constData());
        const qint64 service = *setup.servicePid();
        QVERIFY(processLives(service));

        primary.terminate();
        QVERIFY(primary.waitForFinished(10000));
        QVERIFY(setup.serviceStopped(service));
    }

    // Qorvel runs without its service (started on its own); a start from the menu brings the service
    // up, hands over, and the service stays for the running Qorvel until it quits.
    void serviceStartedForAHandOverStaysForTheRunningQorvel()
    {
        Setup setup;
        QProcess running;
        setup.start(running, {}, setup.path(QStringLiteral("build/src/qorvel")));
        QVERIFY(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 1; }, 10000));

        QProcess launch;
        setup.start(launch);
        QVERIFY(launch.waitForFinished(60000));
        QCOMPARE(launch.exitCode(), 0);
        QCOMPARE(setup.starts(QStringLiteral("handover")).size(), 1);
        QVERIFY(setup.serviceRuns());
        const qint64 service = *setup.servicePid();
        // Its keeper looks every second: it has seen the running Qorvel, and keeps the service.
        QTest::qWait(2500);
        QVERIFY(processLives(service));

        running.terminate();
        QVERIFY(running.waitForFinished(10000));
        QVERIFY(setup.serviceStopped(service));
    }

    // With the service down, the desktop entry scripts/run installed starts it, and Qorvel against it,
    // whether the menu (gio launch) or a link (xdg-open) opens the entry.
    void desktopEntryStartsTheService_data()
    {
        QTest::addColumn<QStringList>("command");
        QTest::newRow("gio launch") << QStringList{QStringLiteral("gio"), QStringLiteral("launch"), QStringLiteral("ENTRY")};
        QTest::newRow("xdg-open link") << QStringList{QStringLiteral("xdg-open"), QStringLiteral("qorvelvps://auth/callback?code=y")};
    }
    void desktopEntryStartsTheService()
    {
        QFETCH(QStringList, command);
        if (QStandardPaths::findExecutable(command.first()).isEmpty())
            QSKIP(qPrintable(command.first() + QStringLiteral(" is not installed")));
        Setup setup;
        // A first start installs the entry; Qorvel quits and its service stops.
        QProcess first;
        setup.start(first);
        QVERIFY(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 1; }, 60000));
        const qint64 earlier = *setup.servicePid();
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(setup.serviceStopped(earlier));
        // Qorvel makes its entry the handler of its scheme at each start; the stand-in cannot.
        QProcess handler;
        setup.start(handler, {QStringLiteral("default"), bundleID + QStringLiteral(".desktop"), QStringLiteral("x-scheme-handler/qorvelvps")},
                    QStringLiteral("xdg-mime"));
        QVERIFY(handler.waitForFinished(30000));
        QCOMPARE(handler.exitCode(), 0);

        command.replaceInStrings(QStringLiteral("ENTRY"), setup.entryPath());
        QProcess opener;
        // The launcher must not need the opener's folder or variables beyond the user's own.
        setup.environment().remove(QStringLiteral("QORVEL_BUILD_DIR"));
        setup.environment().remove(QStringLiteral("QORVEL_SERVICE_DATA"));
        setup.environment().remove(QStringLiteral("QORVEL_SERVICE_PORT"));
        opener.setWorkingDirectory(setup.path(QStringLiteral("home")));
        // xdg-open hands a link to its handler only where it sees a display; nothing here draws.
        if (command.first() == u"xdg-open" && setup.environment().value(QStringLiteral("DISPLAY")).isEmpty())
            setup.environment().insert(QStringLiteral("DISPLAY"), QStringLiteral(":0"));
        setup.start(opener, command.mid(1), command.first());
        QVERIFY2(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 2; }, 60000),
                 (opener.readAllStandardOutput() + opener.readAllStandardError()).constData());
        if (command.last().startsWith(u"qorvelvps:"))
            QVERIFY(setup.starts(QStringLiteral("primary")).last().endsWith(command.last()));
        QVERIFY(setup.serviceRuns());
        const qint64 service = *setup.servicePid();
        QVERIFY(service != earlier);
        QVERIFY(Setup::bytes(setup.plistPath()).contains(
            QJsonDocument::fromJson(Setup::bytes(setup.statePath())).object().value(QStringLiteral("correctionUrl")).toString().toUtf8()));

        setup.endIfOurs(setup.pidOf(setup.starts(QStringLiteral("primary")).last()));
        QVERIFY(setup.serviceStopped(service));
        opener.waitForFinished(10000);
    }

    // A run on another port than the last, which fails (the port is held), builds nothing that
    // differs and leaves the launcher as it was: Qorvel opened from the menu afterwards starts the
    // service on the launcher's port, and the build accepts that service's checkout. The menu entry
    // shows Qorvel's icon, found by the icon theme under the entry's Icon name.
    void menuEntryAfterAFailedRunOnAnotherPort()
    {
        Setup setup;
        const QString project = setup.makeProject();
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        const QString port = QString::number(probe.serverPort());
        probe.close();

        setup.environment().insert(QStringLiteral("QORVEL_SERVICE_PORT"), port);
        QProcess first;
        setup.start(first, {}, project + QStringLiteral("/scripts/run"));
        QVERIFY2(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 1; }, 60000),
                 first.readAllStandardError().constData());
        const qint64 earlier = *setup.servicePid();
        first.terminate();
        QVERIFY(first.waitForFinished(10000));
        QVERIFY(setup.serviceStopped(earlier));

        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        setup.environment().insert(QStringLiteral("QORVEL_SERVICE_PORT"), QString::number(other.serverPort()));
        QProcess failed;
        setup.start(failed, {}, project + QStringLiteral("/scripts/run"));
        QVERIFY(failed.waitForFinished(60000));
        QCOMPARE(failed.exitCode(), 1);
        QVERIFY(failed.readAllStandardError().contains("is held by another program"));

        // Both runs configured the build alike, with the allow-list this test's rule was built with.
        const QStringList cmake = setup.cmakeCalls();
        QCOMPARE(cmake.size(), 4);
        QCOMPARE(cmake.at(0), cmake.at(2));
        const QString allowList = QorvelRuntimeConfiguration::paymentOriginAllowList().join(QLatin1Char(';'));
        QVERIFY2(cmake.at(0).contains(QStringLiteral(" -DQORVEL_PAYMENT_ORIGIN_HOSTS=") + allowList + QLatin1Char(' ')),
                 qPrintable(cmake.at(0)));
        const QByteArray launcher = Setup::bytes(setup.path(QStringLiteral("build/qorvel-launch")));
        QVERIFY2(launcher.contains("QORVEL_SERVICE_PORT=" + port.toUtf8() + ' '), launcher.constData());

        // Opened from the menu: the launcher alone, in the user's home.
        for (const char *name : {"QORVEL_BUILD_DIR", "QORVEL_SERVICE_DATA", "QORVEL_SERVICE_PORT"})
            setup.environment().remove(QString::fromLatin1(name));
        QProcess menu;
        menu.setWorkingDirectory(setup.path(QStringLiteral("home")));
        setup.start(menu, {}, setup.path(QStringLiteral("build/qorvel-launch")));
        QVERIFY2(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 2; }, 60000),
                 menu.readAllStandardError().constData());
        const QRegularExpression originForm(QStringLiteral("<key>QorvelVPSPaymentOrigin</key>\\s*<string>([^<]*)</string>"));
        const QString origin = originForm.match(QString::fromUtf8(Setup::bytes(setup.plistPath()))).captured(1);
        QCOMPARE(origin, QStringLiteral("https://127.0.0.1:") + port);
        const QorvelRuntimeConfiguration build{QorvelRuntimeConfiguration::productionBundleIdentifier() + QStringLiteral(".vps"),
                                               QStringLiteral("vps"), QStringLiteral("supabase"), false};
        const std::optional<QUrl> checkout = build.paymentURL(std::nullopt, origin, QStringLiteral("/api/checkout"));
        QVERIFY(checkout);
        QCOMPARE(checkout->toString(), origin + QStringLiteral("/api/checkout"));

        const QRegularExpression iconForm(QStringLiteral("^Icon=(.+)$"), QRegularExpression::MultilineOption);
        const QString iconName = iconForm.match(QString::fromUtf8(Setup::bytes(setup.entryPath()))).captured(1);
        QVERIFY(!iconName.isEmpty());
        const QString expected = setup.path(QStringLiteral("data/icons/hicolor/scalable/apps/%1.svg").arg(iconName));
        QCOMPARE(Setup::bytes(expected), Setup::bytes(QStringLiteral(QORVEL_ICON_SOURCE)));
        QCOMPARE(setup.lookUpIcon(iconName).value_or(expected), expected);

        setup.endIfOurs(setup.pidOf(setup.starts(QStringLiteral("primary")).last()));
        QVERIFY(setup.serviceStopped(*setup.servicePid()));
        menu.waitForFinished(10000);
    }

    void portHeldByAnotherProgram()
    {
        Setup setup;
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        setup.environment().insert(QStringLiteral("QORVEL_SERVICE_PORT"), QString::number(other.serverPort()));
        QProcess launch;
        setup.start(launch);
        QVERIFY(launch.waitForFinished(60000));
        QCOMPARE(launch.exitCode(), 1);
        const QByteArray said = launch.readAllStandardError();
        QVERIFY2(said.contains("port " + QByteArray::number(other.serverPort()) + " of 127.0.0.1 is held by another program"),
                 said.constData());
        QVERIFY2(said.contains("QORVEL_SERVICE_PORT="), said.constData());
        // Neither Qorvel nor a service was left running, and no state names a service.
        QVERIFY(setup.log().isEmpty());
        QVERIFY(!QFile::exists(setup.statePath()));
    }

    // Started from the menu, a start that cannot go on says so in a notification of normal urgency
    // that expires (a critical one stays on the screen); a second such start replaces it rather than
    // adding another, and the start that gets to Qorvel takes it away.
    void couldNotStartNoticeGoesOnceQorvelStarts()
    {
        Setup setup;
        setup.standInNotifications();
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost));
        setup.environment().insert(QStringLiteral("QORVEL_SERVICE_PORT"), QString::number(other.serverPort()));
        for (int attempt = 1; attempt <= 2; ++attempt) {
            QProcess failed;
            setup.start(failed);
            QVERIFY(failed.waitForFinished(60000));
            QCOMPARE(failed.exitCode(), 1);
            const QList<QStringList> calls = setup.notificationCalls();
            QCOMPARE(calls.size(), attempt);
            const QStringList notify = calls.last();
            QCOMPARE(notify.size(), 9);
            QCOMPARE(notify.at(0), QStringLiteral("org.freedesktop.Notifications.Notify"));
            QCOMPARE(notify.at(2), QString::number(attempt - 1)); // the notification it replaces
            QVERIFY2(notify.at(4).startsWith(QStringLiteral("'Qorvel could not start'")), qPrintable(notify.at(4)));
            QCOMPARE(notify.at(7), QStringLiteral("{'urgency': <byte 1>}"));
            QVERIFY2(notify.at(8).toInt() > 0, qPrintable(notify.at(8)));
        }

        setup.environment().insert(QStringLiteral("QORVEL_SERVICE_PORT"), QStringLiteral("0"));
        QProcess started;
        setup.start(started);
        QVERIFY2(waitFor([&] { return setup.starts(QStringLiteral("primary")).size() == 1; }, 60000),
                 started.readAllStandardError().constData());
        QCOMPARE(setup.notificationCalls().size(), 3);
        QCOMPARE(setup.notificationCalls().last(),
                 (QStringList{QStringLiteral("org.freedesktop.Notifications.CloseNotification"), QStringLiteral("2")}));

        // Taken away once: the service may give that id to another program's notification later.
        QProcess again;
        setup.start(again);
        QVERIFY(again.waitForFinished(60000));
        QCOMPARE(setup.starts(QStringLiteral("handover")).size(), 1);
        QCOMPARE(setup.notificationCalls().size(), 3);

        const qint64 service = *setup.servicePid();
        started.terminate();
        QVERIFY(started.waitForFinished(10000));
        QVERIFY(setup.serviceStopped(service));
    }
};

QTEST_GUILESS_MAIN(TestLaunch)
#include "tst_launch.moc"
