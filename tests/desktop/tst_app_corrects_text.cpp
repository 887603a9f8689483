#include "ClipboardProbe.h"
#include "TargetApp.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace qorvel::test;

// The running application, past a completed onboarding, corrects text in another application when
// its trigger is pressed (a build whose provider fixes "teh", since no service is reachable here).
class AppCorrectsTextTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void triggerInTargetCorrectsTextThroughTheRunningApplication()
    {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("runtime"));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QDir(root.path()).mkpath(QStringLiteral("config/Qorvel"));
        {
            // The stored preference of a completed onboarding, in the preferences file's typed form.
            QJsonObject entry{{QStringLiteral("type"), QStringLiteral("integer")}, {QStringLiteral("value"), 1}};
            QFile prefs(root.filePath(QStringLiteral("config/Qorvel/" QORVEL_PRODUCTION_BUNDLE_ID ".json")));
            QVERIFY(prefs.open(QIODevice::WriteOnly));
            prefs.write(QJsonDocument(QJsonObject{{QStringLiteral("qorvelOnboardingCompletedVersion"), entry}}).toJson());
        }
        // Monitoring runs only while the accessibility bus is on (the session's HOME is throwaway).
        QVERIFY(QProcess::execute(QStringLiteral("dbus-send"),
                                  {QStringLiteral("--session"), QStringLiteral("--dest=org.a11y.Bus"),
                                   QStringLiteral("--print-reply"), QStringLiteral("/org/a11y/bus"),
                                   QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                   QStringLiteral("string:org.a11y.Status"), QStringLiteral("string:IsEnabled"),
                                   QStringLiteral("variant:boolean:true")})
                == 0);

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QProcess app;
        app.setProcessChannelMode(QProcess::ForwardedChannels);
        app.setProcessEnvironment(env);
        app.start(QStringLiteral(QORVEL_FAKE_PROVIDER_APP_PATH), {});
        QVERIFY(app.waitForStarted());
        const QString log = root.filePath(QStringLiteral("data/Qorvel/Diagnostics/qorvel-diagnostics.jsonl"));
        QVERIFY(spinUntil([&] { return QFile::exists(log); }, 10000));
        // Let the splash run its course, so the target window opened next has the keyboard.
        spinUntil([] { return false; }, 3000);

        TargetApp target;
        QVERIFY(target.start());
        QVERIFY(target.setText(QStringLiteral("editor"), QStringLiteral("teh cat")));
        QVERIFY(target.command("focus editor"));
        QVERIFY(target.waitForFocus(QStringLiteral("editor")));

        // The default trigger: one press of Right Control (raw keycode, see the key monitor tests).
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY2(target.waitForText(QStringLiteral("editor"), QStringLiteral("the cat"), 10000),
                 qPrintable(target.history().join(QLatin1Char('\n'))));

        ::kill(pid_t(app.processId()), SIGTERM);
        QVERIFY(app.waitForFinished(5000));
        QCOMPARE(app.exitCode(), 0);
    }
};

QTEST_MAIN(AppCorrectsTextTest)
#include "tst_app_corrects_text.moc"
