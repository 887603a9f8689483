// The onboarding's trigger demonstration with real key presses of the X server: the key recorded in
// the shortcut step, the whole-field and selection exercises it corrects, and Return and Escape
// reaching the flow while the demonstration listens.
#include "../onboarding/OnboardingTestSupport.h"
#include "ClipboardProbe.h"
#include "FakeApplicationEventMonitor.h"
#include "TargetApp.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/Clock.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/SelectionExerciseTextView.h"
#include "platform/linux/QtApplicationEventMonitor.h"
#include "fakes/InertCloud.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

class OnboardingKeysTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void realKeysDriveTheDemonstration()
    {
        QtApplicationEventMonitor events;
        QorvelAuthService auth;
        QorvelCloudService cloud{inertCloudDependencies()};
        OnboardingFixture fixture(true);
        fixture.configuration.buildChannel = QStringLiteral("test");
        int cancelled = 0;
        OnboardingView view(fixture.environment(auth, cloud, events, UptimeClock::system(), Sleeper::system()), true,
                            [] {}, [&] { ++cancelled; });
        view.resize(780, 620);
        view.show();
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view, 10000));
        OnboardingPages *pages = view.pages();
        for (int i = 0; i < 4; ++i)
            pages->goForward();
        QCOMPARE(pages->step(), OnboardingStep(OnboardingStep::shortcut));
        OnboardingShortcutDemoController &demo = pages->shortcutDemo();
        QVERIFY(!demo.hasChosenTrigger());

        // Record Right Control (X keycode 105; its keysym may name another key here), then press it:
        // the whole sample is corrected.
        QTest::mouseClick(view.findChild<QPushButton *>(QStringLiteral("triggerKeyButton")), Qt::LeftButton);
        QVERIFY(demo.isCapturing());
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("a")}));
        QVERIFY(spinUntil([&] { return demo.statusMessage() == QStringLiteral("Typing keys are not accepted as triggers."); }));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return !demo.isCapturing(); }));
        QCOMPARE(demo.statusMessage(), QStringLiteral("Trigger set to Right Control. Try it now."));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return demo.hasSucceeded(); }));
        QCOMPARE(demo.demoText(), OnboardingShortcutDemoController::wholeFieldCorrected);

        // Return reaches the flow although the demonstration claims every key first.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Return")}));
        QVERIFY(spinUntil([&] { return pages->step() == OnboardingStep::selection; }));

        // Select the misspelt phrase with the keyboard's help, then press the trigger.
        auto *field = view.findChild<SelectionExerciseTextView *>();
        const qsizetype at = demo.selectionText().indexOf(QStringLiteral("leving"));
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(int(at));
        cursor.setPosition(int(at + 29), QTextCursor::KeepAnchor);
        field->setTextCursor(cursor);
        QVERIFY(spinUntil([&] { return demo.selectedRange().length == 29; }));
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("105")}));
        QVERIFY(spinUntil([&] { return demo.hasSucceeded(); }));
        QCOMPARE(field->toPlainText(),
                 QStringLiteral("Qorvel corrects only the text you select, leaving everything else untouched."));

        // Escape closes the window opened from settings, also while the demonstration listens.
        QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));
        QVERIFY(spinUntil([&] { return cancelled == 1; }));
    }
};

QTEST_MAIN(OnboardingKeysTest)
#include "tst_onboarding_keys.moc"
