#include "FileModes.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <csignal>
#include <sys/stat.h>
#include <memory>
#include <vector>

namespace {

// Folders of a throwaway user, so that the started application touches nothing of the real one.
struct UserFolders {
    QTemporaryDir data, config, runtime;

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), data.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }
    QString logPath() const { return data.filePath(QStringLiteral("Qorvel/Diagnostics/qorvel-diagnostics.jsonl")); }
};

std::unique_ptr<QProcess> start(const UserFolders &folders)
{
    auto app = std::make_unique<QProcess>();
    app->setProcessEnvironment(folders.environment());
    app->start(QStringLiteral(QORVEL_APP_PATH), {});
    return app;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A stored record of an earlier run, as the log keeps it.
QByteArray earlierRecord(int index)
{
    const QString session = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return QStringLiteral("{\"appBuild\":\"1\",\"appVersion\":\"1.0\",\"event\":\"correction_started\",\"level\":\"info\","
                          "\"osMajorVersion\":6,\"osMinorVersion\":1,\"osPatchVersion\":0,\"retries\":%1,"
                          "\"sessionID\":\"%2\",\"timestamp\":\"2025-03-14T09:05:00Z\"}")
        .arg(index % 50)
        .arg(session)
        .toUtf8();
}

} // namespace

class AppLaunchTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Started with its own data folder, the application records its launch there, keeps running
    // without any window, and ends cleanly on SIGTERM.
    void recordsLaunchAndStaysAlive()
    {
        UserFolders folders;
        auto app = start(folders);
        QVERIFY(app->waitForStarted());

        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folders.logPath()), 5000);
        QCOMPARE(app->state(), QProcess::Running);

        QFile file(folders.logPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject record = QJsonDocument::fromJson(file.readLine()).object();
        QCOMPARE(record.value(QStringLiteral("event")).toString(), QStringLiteral("app_launched"));

        ::kill(pid_t(app->processId()), SIGTERM);
        QVERIFY(app->waitForFinished(5000));
        QCOMPARE(app->exitStatus(), QProcess::NormalExit);
        QCOMPARE(app->exitCode(), 0);
    }

    // A SIGTERM at any moment of the start-up leaves every earlier line of a nearly full log in
    // place, the one this version cannot read included.
    void terminationDuringStartKeepsTheLog()
    {
        UserFolders folders;
        QByteArray seed;
        for (int i = 0; i < 450; ++i)
            seed += earlierRecord(i) + '\n';
        seed += "a line from another version\n";
        QVERIFY(QDir().mkpath(QFileInfo(folders.logPath()).absolutePath()));
        for (int round = 0; round < 8; ++round) {
            QFile file(folders.logPath());
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(seed);
            file.close();

            auto app = start(folders);
            QVERIFY(app->waitForStarted());
            if (round % 2)
                QTest::qWait(round * 10); // at different moments of the start-up
            ::kill(pid_t(app->processId()), SIGTERM);
            QVERIFY(app->waitForFinished(10000));
            // A signal before the handler is in place ends the process before it has written anything.
            if (app->exitStatus() == QProcess::NormalExit)
                QCOMPARE(app->exitCode(), 0);

            const QByteArray log = readAll(folders.logPath());
            QVERIFY2(log.startsWith(seed), qPrintable(QStringLiteral("round %1").arg(round)));
        }
    }

    // A preferences file the start cannot read, or damaged in a folder where it cannot be set aside,
    // is still there, unchanged, after a run.
    void preferencesThatCannotBeUsedSurviveARun_data()
    {
        QTest::addColumn<bool>("unreadable");
        QTest::newRow("unreadable") << true;
        QTest::newRow("damaged in a read-only folder") << false;
    }
    void preferencesThatCannotBeUsedSurviveARun()
    {
        QFETCH(bool, unreadable);
        if (!qorvel::test::honourFileModesInStartedPrograms())
            QSKIP("file modes cannot be made to apply to the application here");
        UserFolders folders;
        const QString folder = folders.config.filePath(QStringLiteral("Qorvel"));
        const QString path = folder + QStringLiteral("/com.qorvel.app.json");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray original = unreadable ? QByteArray(R"({"autoCorrect":{"type":"bool","value":false}})")
                                               : QByteArray("{ damaged");
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(original);
        }
        const QByteArray lock = QFile::encodeName(unreadable ? path : folder);
        QCOMPARE(::chmod(lock.constData(), unreadable ? 0 : 0500), 0);

        auto app = start(folders);
        QVERIFY(app->waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folders.logPath()), 5000);
        ::kill(pid_t(app->processId()), SIGTERM);
        QVERIFY(app->waitForFinished(5000));
        QCOMPARE(app->exitCode(), 0);

        QCOMPARE(::chmod(lock.constData(), unreadable ? 0600 : 0700), 0);
        QCOMPARE(readAll(path), original);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{QStringLiteral("com.qorvel.app.json")});
    }

    // However many start at once, one runs; the others hand it their request and end.
    void simultaneousStartsLeaveOneInstance()
    {
        for (int trial = 0; trial < 3; ++trial) {
            UserFolders folders;
            std::vector<std::unique_ptr<QProcess>> apps;
            for (int i = 0; i < 4; ++i)
                apps.push_back(start(folders));
            const auto running = [&] {
                int count = 0;
                for (const auto &app : apps)
                    count += app->state() != QProcess::NotRunning;
                return count;
            };
            QTRY_COMPARE_WITH_TIMEOUT(running(), 1, 15000);
            for (const auto &app : apps) {
                if (app->state() == QProcess::NotRunning) {
                    QCOMPARE(app->exitStatus(), QProcess::NormalExit);
                    QCOMPARE(app->exitCode(), 0); // handed over, not failed
                } else {
                    ::kill(pid_t(app->processId()), SIGTERM);
                    QVERIFY(app->waitForFinished(5000));
                }
            }
        }
    }
};

QTEST_GUILESS_MAIN(AppLaunchTest)
#include "tst_app_launch.moc"
