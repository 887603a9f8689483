// A first run in a session whose D-Bus has no accessibility bus (at-spi2-core missing, or a session
// that never started it). The whole application runs in this process, on the session's X server,
// with a session bus of its own that knows no accessibility bus: its onboarding says on the
// permission step why the permission is missing, offers no button that could not help, keeps
// Continue disabled, and "Quit Qorvel" ends the application.
//
// In-process because the window cannot be read from outside: with no accessibility bus, assistive
// technology (and a test driving it) sees nothing of the application.
#include "Artefacts.h"
#include "ClipboardProbe.h"
#include "InProcessApp.h"

#include "onboarding/OnboardingView.h"
#include "app/QorvelMain.h"
#include "shell/QorvelApp.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <cstdio>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// A session bus with no service it could start: no accessibility bus, no keyring. Made before the
// application object, so that everything in this process talks to it.
class BareSessionBus {
public:
    BareSessionBus()
    {
        if (!m_folder.isValid())
            return;
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                                    "<auth>EXTERNAL</auth><policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                    "<allow own=\"*\"/></policy></busconfig>\n")
                         .arg(m_folder.path())
                         .toUtf8());
        config.close();
        const QByteArray command = "dbus-daemon --fork --print-address=1 --print-pid=1 --config-file="
            + QFile::encodeName(config.fileName());
        FILE *output = ::popen(command.constData(), "r");
        if (!output)
            return;
        char line[512] = {};
        if (std::fgets(line, sizeof line, output))
            m_address = QByteArray(line).trimmed();
        if (std::fgets(line, sizeof line, output))
            m_pid = QByteArray(line).trimmed().toInt();
        ::pclose(output);
        if (!m_address.isEmpty())
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_address);
    }
    ~BareSessionBus()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    bool isRunning() const { return !m_address.isEmpty() && m_pid > 0; }

private:
    QTemporaryDir m_folder;
    QByteArray m_address;
    int m_pid = 0;
};

BareSessionBus *bareBus = nullptr;

} // namespace

class AppPermissionMissingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunSaysWhyAndCanBeLeft()
    {
        QVERIFY2(bareBus && bareBus->isRunning(), "no session bus of its own");
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(useFoldersBelow(root.path()));

        // What the user sees, read while the application runs; it ends the application in any case.
        QString reason;
        bool actionOffered = true;
        bool continueEnabled = true;
        bool quitPressed = false;
        QTimer::singleShot(0, qApp, [&] {
            QPushButton *forward = nullptr;
            const auto forwardShown = [&] {
                return (forward = findShown<QPushButton>(QStringLiteral("onboardingForwardButton"))) != nullptr;
            };
            if (QTest::qWaitFor(forwardShown, 30000)) {
                forward->click();
                QLabel *reasonLabel = nullptr;
                const auto reasonShown = [&] {
                    return (reasonLabel = findShown<QLabel>(QStringLiteral("permissionReason"))) != nullptr;
                };
                if (QTest::qWaitFor(reasonShown, 10000))
                    reason = reasonLabel->text();
                actionOffered = findShown<QPushButton>(QStringLiteral("permissionActionButton")) != nullptr;
                saveScreenshot(forward->window(), QStringLiteral("first-run-permission-missing"));
                continueEnabled = forward->isEnabled();
                if (QPushButton *quit = findShown<QPushButton>(QStringLiteral("onboardingQuitButton"))) {
                    quitPressed = true;
                    quit->click();
                    return;
                }
            }
            QCoreApplication::exit(2);
        });
        QorvelApp::prepare(*qApp);
        const int status = QorvelApp::run(*qApp);
        QorvelApp::finish();

        QVERIFY2(reason.contains(QStringLiteral("accessibility service is not running")), qPrintable(reason));
        QVERIFY(!actionOffered);
        QVERIFY(!continueEnabled);
        QVERIFY2(quitPressed, "no Quit Qorvel on the first-run window");
        QCOMPARE(status, 0);
    }
};

int main(int argc, char **argv)
{
    BareSessionBus bus;
    bareBus = &bus;
    QApplication app(argc, argv);
    AppPermissionMissingTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_permission_missing.moc"
