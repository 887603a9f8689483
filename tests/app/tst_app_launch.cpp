#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class AppLaunchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Started with its own data folder, the application records its launch there, keeps running
    // without any window, and ends cleanly on SIGTERM.
    void recordsLaunchAndStaysAlive()
    {
        QTemporaryDir data, config, runtime;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess app;
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(QORVEL_APP_PATH), {});
        QVERIFY(app.waitForStarted());

        const QString log = data.filePath(QStringLiteral("Qorvel/Diagnostics/qorvel-diagnostics.jsonl"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(log), 5000);
        QCOMPARE(app.state(), QProcess::Running);

        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        QCOMPARE(record.value(QStringLiteral("event")).toString(), QStringLiteral("app_launched"));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(5000));
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(AppLaunchTest)
#include "tst_app_launch.moc"
