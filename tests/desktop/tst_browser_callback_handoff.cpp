// A second start of Qorvel with a callback link completes the browser sign-in that waits in the
// running one, as the desktop does when the browser opens a qorvel:// link.
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestBrowserCallbackHandoff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartCompletesTheWaitingSignIn()
    {
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("runtime")));
        QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess first;
        first.setProcessEnvironment(env);
        first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QByteArray output;
        connect(&first, &QProcess::readyReadStandardOutput, this, [&] { output += first.readAllStandardOutput(); });
        first.start(QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH), {});
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(output.contains("waiting"), 20000);

        // A link of another rule is refused and the sign-in keeps waiting.
        QProcess refused;
        refused.setProcessEnvironment(env);
        refused.start(QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH), {QStringLiteral("qorvel://auth/elsewhere?code=x")});
        QVERIFY(refused.waitForFinished(10000));
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH),
                     {QStringLiteral("qorvel://auth/callback?code=handed-over")});
        QVERIFY(second.waitForFinished(10000));
        QCOMPARE(second.exitCode(), 0);

        QTRY_VERIFY_WITH_TIMEOUT(first.state() == QProcess::NotRunning, 10000);
        QVERIFY(output.contains("completed"));
        QCOMPARE(first.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(TestBrowserCallbackHandoff)
#include "tst_browser_callback_handoff.moc"
