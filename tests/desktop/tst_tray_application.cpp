#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace qorvel::test;

namespace {

// The application of this build tree: <build>/src/qorvel beside <build>/tests/desktop.
QString applicationPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../../src/qorvel"));
}

// The application as a user starts it, with data, preferences and runtime folders of its own.
class Installation {
public:
    Installation()
    {
        QDir(m_root.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(m_root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_root.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_root.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_root.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    }

    void start(QProcess &process, const QStringList &arguments = {}) const
    {
        process.setProcessEnvironment(m_env);
        process.start(applicationPath(), arguments);
    }
    // A second start: runs to its end and gives its exit code (-1 when it did not end).
    int runAgain(const QStringList &arguments) const
    {
        QProcess again;
        start(again, arguments);
        if (!again.waitForFinished(10000)) {
            again.kill();
            again.waitForFinished();
            return -1;
        }
        return again.exitStatus() == QProcess::NormalExit ? again.exitCode() : -1;
    }
    QString logPath() const
    {
        return m_root.filePath(QStringLiteral("data/Qorvel/Diagnostics/qorvel-diagnostics.jsonl"));
    }

private:
    QTemporaryDir m_root;
    QProcessEnvironment m_env;
};

bool windowNamed(const QString &title)
{
    return xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title});
}

void stop(QProcess &app)
{
    ::kill(pid_t(app.processId()), SIGTERM);
    QVERIFY(app.waitForFinished(5000));
    QCOMPARE(app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.exitCode(), 0);
}

} // namespace

class TrayApplicationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // The session has no status area (like stock GNOME): the application runs on without a tray
    // icon; after the splash the first-run onboarding window opens.
    void runsWithoutASystemTray()
    {
        QVERIFY2(QFile::exists(applicationPath()), "build the qorvel target first");
        QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
        Installation installation;
        QProcess app;
        installation.start(app);
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installation.logPath()), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(windowNamed(QStringLiteral("Welcome to Qorvel")), 8000);
        QTest::qWait(1000);
        QCOMPARE(app.state(), QProcess::Running);
        stop(app);
    }

    // A second start hands its URL (or a plain reopen) to the running instance and ends with 0;
    // the running instance goes on.
    void secondStartHandsOverAndEnds()
    {
        Installation installation;
        QProcess app;
        installation.start(app);
        QVERIFY(app.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(installation.logPath()), 5000);

        QCOMPARE(installation.runAgain({QStringLiteral("qorvel://auth/callback?code=abc&state=xyz")}), 0);
        QCOMPARE(installation.runAgain({QStringLiteral("qorvel://email-confirmed")}), 0);
        QCOMPARE(installation.runAgain({}), 0);
        QCOMPARE(app.state(), QProcess::Running);
        // Only one instance ever recorded a launch.
        QFile log(installation.logPath());
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(log.readAll().count("\"app_launched\""), 1);
        stop(app);
    }
};

QTEST_MAIN(TrayApplicationTest)
#include "tst_tray_application.moc"
