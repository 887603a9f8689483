// The user turns the session's accessibility switch off while Qorvel runs, looks at Qorvel's settings,
// and turns the switch back on elsewhere. The whole application runs in this process, on the
// session's X server and bus (with a provider that fixes "teh", as no service is reachable here):
// every press while the switch is off says that the permission is missing, the popover says so
// instead of its usual status, and once the switch is back the next press corrects, with no window
// of Qorvel touched.
//
// In-process because the popover and the settings window cannot be read from outside while the
// switch is off: assistive technology (and a test driving it) then sees nothing of the application.
#include "AppUnderTest.h"
#include "ClipboardProbe.h"
#include "InProcessApp.h"
#include "TargetApp.h"

#include "app/QorvelMain.h"
#include "cloud/QorvelCloudService.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "correction/toast/CorrectionToastTextLabel.h"
#include "foundation/QorvelAppEnvironment.h"
#include "model/CloudCorrectionProviding.h"
#include "onboarding/QorvelOnboardingState.h"
#include "shell/QorvelApp.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

using namespace qorvel;
using namespace qorvel::test;

namespace {

class TehProvider final : public CloudCorrectionProviding {
public:
    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString text,
                                                                   CorrectionPipelineConfiguration configuration,
                                                                   CancelToken) override
    {
        text.replace(QStringLiteral("teh"), QStringLiteral("the"));
        co_return QorvelCorrectionResult{text, std::nullopt, {configuration.cloudModel}, 0.0};
    }
};

// The environment this process started with: the session's own, for the programs the user runs.
QProcessEnvironment sessionEnvironment;

// As the desktop's accessibility settings do it (the GNOME setting the bus launcher follows).
bool setGnomeSetting(bool on)
{
    QProcess gsettings;
    gsettings.setProcessEnvironment(sessionEnvironment);
    gsettings.start(QStringLiteral("gsettings"), {QStringLiteral("set"), QStringLiteral("org.gnome.desktop.interface"),
                                                  QStringLiteral("toolkit-accessibility"),
                                                  on ? QStringLiteral("true") : QStringLiteral("false")});
    return gsettings.waitForFinished(10000) && gsettings.exitStatus() == QProcess::NormalExit
        && gsettings.exitCode() == 0;
}

// The popover exists from launch, shown or not (there is no tray under Xvfb).
QString popoverStatus()
{
    for (QWidget *widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("menuBarView"))
            if (auto *status = widget->findChild<QLabel *>(QStringLiteral("statusText")))
                return status->text();
    return {};
}

bool anyWindowShown()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [](QWidget *window) { return window->isVisible(); });
}

QAction *settingsCommand()
{
    for (QWidget *window : QApplication::topLevelWidgets())
        for (QAction *action : window->actions())
            if (action->objectName() == QLatin1String("settingsCommand"))
                return action;
    return nullptr;
}

// What the user saw, read while the application runs.
struct Seen {
    bool targetReady = false;
    QString popoverWhileOff;
    QString toastWhileOff;
    int refusalsBeforeSettings = 0;
    QString settingsRowWhileOff;
    bool activeWithSettings = false;
    int refusalsAfterSettings = 0;
    QString popoverWhenBack;
    QString fieldWhenBack;
    QString fieldWhileOff;
};

} // namespace

class AppAccessibilitySwitchTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("QORVEL_IN_SESSION") != QLatin1String("1"))
            QSKIP("needs tests/session/run-in-session.sh");
    }

    void pressesSayWhatIsMissingUntilTheSwitchIsBack()
    {
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(useFoldersBelow(root.path()));
        QVERIFY(setAccessibilitySwitch(true));

        QorvelApp::prepare(*qApp);
        QorvelOnboardingState::markCompleted(UserDefaults::shared());
        const QString log = applicationSupportDirectory(QorvelAppEnvironment::current().applicationSupportDirectoryName())
            + QStringLiteral("/Diagnostics/qorvel-diagnostics.jsonl");
        const auto refusals = [&log] {
            QFile file(log);
            return file.open(QIODevice::ReadOnly) ? int(file.readAll().count("\"input_permission_missing\"")) : 0;
        };

        Seen seen;
        TargetApp target;
        QTimer::singleShot(0, qApp, [&] {
            const auto press = [] { return xdotool({QStringLiteral("key"), QStringLiteral("105")}); };
            const auto refusedOnce = [&](int before) {
                return press() && spinUntil([&] { return refusals() > before; }, 10000);
            };
            // The splash has gone and nothing of Qorvel is shown; the user works in another application.
            spinUntil([] { return settingsCommand() && !anyWindowShown(); }, 30000);
            seen.targetReady = target.start() && target.setText(QStringLiteral("editor"), QStringLiteral("teh cat"))
                && target.command("focus editor") && target.waitForFocus(QStringLiteral("editor"));
            if (seen.targetReady && setGnomeSetting(false)) {
                spinUntil([] { return popoverStatus() == QLatin1String("Permission"); }, 10000);
                seen.popoverWhileOff = popoverStatus();
                int before = refusals();
                if (refusedOnce(before)) {
                    seen.refusalsBeforeSettings = refusals() - before;
                    spinUntil([] { return findShown<CorrectionToastTextLabel>(QStringLiteral("statusDetail")); }, 5000);
                    if (auto *toast = findShown<CorrectionToastTextLabel>(QStringLiteral("statusDetail")))
                        seen.toastWhileOff = toast->text();
                }
                // The user opens Qorvel's settings to look: the application becomes active.
                settingsCommand()->trigger();
                QLabel *row = nullptr;
                spinUntil([&] { return (row = findShown<QLabel>(QStringLiteral("permissionDetail"))) != nullptr; },
                          15000);
                if (row) {
                    seen.activeWithSettings = spinUntil(
                        [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; }, 5000);
                    seen.settingsRowWhileOff = row->text();
                    row->window()->close();
                }
                // Back in the other application (there is no window manager to give it the keyboard),
                // the user presses the key again.
                focusWindowOf(target.pid());
                target.command("focus editor");
                target.waitForFocus(QStringLiteral("editor"));
                before = refusals();
                if (refusedOnce(before))
                    seen.refusalsAfterSettings = refusals() - before;
                seen.fieldWhileOff = target.text(QStringLiteral("editor"));

                // The switch comes back from elsewhere (as "Allow" or another program sets it), and no
                // window of Qorvel is touched before the next press.
                setAccessibilitySwitch(true);
                spinUntil([] { return popoverStatus() != QLatin1String("Permission"); }, 10000);
                seen.popoverWhenBack = popoverStatus();
                press();
                target.waitForText(QStringLiteral("editor"), QStringLiteral("the cat"), 10000);
                seen.fieldWhenBack = target.text(QStringLiteral("editor"));
            }
            QCoreApplication::quit();
        });
        AppDelegate::Dependencies dependencies = AppDelegate::Dependencies::system();
        static TehProvider provider;
        dependencies.makeCorrectionService = [](QorvelCloudService &, std::function<void(CorrectionStatus)> onStatus) {
            return std::make_unique<GlobalCorrectionService>(provider, nullptr, nullptr, std::move(onStatus),
                                                             GlobalCorrectionService::Dependencies::system());
        };
        const int status = QorvelApp::run(*qApp, std::move(dependencies));
        QorvelApp::finish();
        setAccessibilitySwitch(true);

        qInfo("popover while off: %s; refusals before and after opening settings: %d, %d; popover when back: %s; "
              "field when back: %s",
              qPrintable(seen.popoverWhileOff), seen.refusalsBeforeSettings, seen.refusalsAfterSettings,
              qPrintable(seen.popoverWhenBack), qPrintable(seen.fieldWhenBack));
        QCOMPARE(status, 0);
        QVERIFY(seen.targetReady);
        QCOMPARE(seen.popoverWhileOff, QStringLiteral("Permission"));
        QCOMPARE(seen.refusalsBeforeSettings, 1);
        QCOMPARE(seen.toastWhileOff, QStringLiteral("Allow Accessibility for Qorvel in your desktop settings, then try again."));
        QVERIFY(seen.activeWithSettings);
        QCOMPARE(seen.settingsRowWhileOff, QStringLiteral("Detect the shortcut, copy, and replace text"));
        QCOMPARE(seen.refusalsAfterSettings, 1);
        QCOMPARE(seen.fieldWhileOff, QStringLiteral("teh cat"));
        QVERIFY(!seen.popoverWhenBack.isEmpty());
        QVERIFY(seen.popoverWhenBack != QLatin1String("Permission"));
        QCOMPARE(seen.fieldWhenBack, QStringLiteral("the cat"));
    }
};

int main(int argc, char **argv)
{
    sessionEnvironment = QProcessEnvironment::systemEnvironment();
    QApplication app(argc, argv);
    AppAccessibilitySwitchTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_app_accessibility_switch.moc"
