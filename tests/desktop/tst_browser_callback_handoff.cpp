// A callback link completes the browser sign-in that waits in the running Qorvel: handed over by a
// second start of Qorvel, and by the desktop's openers (xdg-open, gio open) as a browser hands over
// qorvel:// links, with the desktop entry written as scripts/run and the installation write it, in a
// session with no known desktop.
#include "AppUnderTest.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString bundleID = QStringLiteral(QORVEL_PRODUCTION_BUNDLE_ID);

// Qorvel with a browser sign-in waiting from its start, in folders of its own.
class WaitingSignIn {
public:
    WaitingSignIn() : m_env(qorvel::test::applicationEnvironment(m_root.path()))
    {
        // A plain window manager: no desktop that xdg-open knows.
        for (const char *name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                                 "GNOME_DESKTOP_SESSION_ID", "BROWSER"})
            m_env.remove(QString::fromLatin1(name));
    }
    ~WaitingSignIn()
    {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.kill();
            m_first.waitForFinished(5000);
        }
    }

    const QProcessEnvironment &environment() const { return m_env; }
    QString dataFolder() const { return m_env.value(QStringLiteral("XDG_DATA_HOME")); }

    bool start()
    {
        m_first.setProcessEnvironment(m_env);
        m_first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_first, &QProcess::readyReadStandardOutput, [this] { m_output += m_first.readAllStandardOutput(); });
        m_first.start(QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH), {});
        return m_first.waitForStarted() && waitFor([this] { return m_output.contains("waiting"); }, 20000);
    }
    // Runs `program` in this session's environment and waits for it; its exit code, -1 when it hung.
    int run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        if (!process.waitForFinished(20000))
            return -1;
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }
    bool isWaiting() const { return m_first.state() == QProcess::Running; }
    // The sign-in ended with the expected callback and Qorvel quit cleanly.
    bool completes()
    {
        return waitFor([this] { return m_first.state() == QProcess::NotRunning; }, 15000) && m_output.contains("completed")
            && m_first.exitCode() == 0;
    }

private:
    static bool waitFor(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeoutMs)
            QTest::qWait(20);
        return done();
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    QProcess m_first;
    QByteArray m_output;
};

} // namespace

class TestBrowserCallbackHandoff : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void secondStartCompletesTheWaitingSignIn()
    {
        WaitingSignIn signIn;
        QVERIFY(signIn.start());

        // A link of another rule is refused and the sign-in keeps waiting.
        QCOMPARE(signIn.run(QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH), {QStringLiteral("qorvel://auth/elsewhere?code=x")}), 0);
        QVERIFY(signIn.isWaiting());

        QCOMPARE(signIn.run(QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH),
                            {QStringLiteral("qorvel://auth/callback?code=handed-over")}),
                 0);
        QVERIFY(signIn.completes());
    }

    void openerHandsTheLinkToQorvel_data()
    {
        QTest::addColumn<QString>("opener");
        QTest::newRow("xdg-open") << "xdg-open";
        QTest::newRow("gio open") << "gio";
    }
    void openerHandsTheLinkToQorvel()
    {
        QFETCH(QString, opener);
        if (QStandardPaths::findExecutable(opener).isEmpty())
            QSKIP(qPrintable(opener + QStringLiteral(" is not installed")));
        WaitingSignIn signIn;
        // The entry as scripts/run writes it for its build, made the handler of the scheme.
        const QString applications = signIn.dataFolder() + QStringLiteral("/applications");
        QVERIFY(QDir().mkpath(applications));
        const QString entryID = bundleID + QStringLiteral(".desktop");
        QCOMPARE(signIn.run(QStringLiteral(QORVEL_DESKTOP_ENTRY_TOOL),
                            {QStringLiteral(QORVEL_DESKTOP_TEMPLATE), QStringLiteral(QORVEL_WAITING_SIGNIN_APP_PATH),
                             applications + QLatin1Char('/') + entryID}),
                 0);
        QCOMPARE(signIn.run(QStringLiteral("xdg-mime"), {QStringLiteral("default"), entryID,
                                                         QStringLiteral("x-scheme-handler/qorvel")}),
                 0);
        QVERIFY(signIn.start());

        const QString link = QStringLiteral("qorvel://auth/callback?code=handed-over");
        const QStringList arguments = opener == QLatin1String("gio") ? QStringList{QStringLiteral("open"), link}
                                                                    : QStringList{link};
        QCOMPARE(signIn.run(opener, arguments), 0);
        QVERIFY(signIn.completes());
    }
};

QTEST_GUILESS_MAIN(TestBrowserCallbackHandoff)
#include "tst_browser_callback_handoff.moc"
