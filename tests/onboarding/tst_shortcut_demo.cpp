#include "FakeApplicationEventMonitor.h"
#include "VirtualTime.h"

#include "core/Preferences.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/QorvelOnboardingState.h"
#include "platform/linux/QtApplicationEventMonitor.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShortcut>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;
using Exercise = OnboardingShortcutDemoController::Exercise;

namespace {

constexpr uint16_t f6Code = 97;
constexpr uint16_t aCode = 0;
const QString f6 = QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6"})");

ApplicationEvent keyDown(uint16_t code, uint64_t flags = 0, QString characters = {})
{
    ApplicationEvent event;
    event.kind = ApplicationEvent::Kind::keyDown;
    event.key = {KeyEventType::keyDown, code, flags, false, std::move(characters)};
    return event;
}

ApplicationEvent keyUp(uint16_t code)
{
    ApplicationEvent event;
    event.kind = ApplicationEvent::Kind::keyUp;
    event.key = {KeyEventType::keyUp, code, 0, false, {}};
    return event;
}

ApplicationEvent rightControl(bool down)
{
    ApplicationEvent event;
    event.kind = ApplicationEvent::Kind::flagsChanged;
    event.key = {KeyEventType::flagsChanged, 62, down ? ModifierFlag::control : 0, false, {}};
    return event;
}

struct Fixture {
    UserDefaults defaults;
    FakeApplicationEventMonitor events;
    VirtualTime time;
    std::unique_ptr<OnboardingShortcutDemoController> demo;

    explicit Fixture(const QString &trigger = f6, const QString &activation = {}, bool hold = false)
    {
        if (!trigger.isEmpty())
            defaults.setString(QString(Preferences::correctionTriggerPreference.key), trigger);
        if (!activation.isEmpty())
            defaults.setString(QString(Preferences::correctionTriggerActivation.key), activation);
        defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), hold);
        demo = std::make_unique<OnboardingShortcutDemoController>(defaults, events, time, time);
        demo->start();
        demo->activate(Exercise::wholeField);
    }
    // Presses and releases a key-down key `held` seconds long.
    bool tap(uint16_t code, double held = 0.05)
    {
        const bool consumed = events.deliver(keyDown(code));
        time.advance(held);
        events.deliver(keyUp(code));
        return consumed;
    }
};

} // namespace

class ShortcutDemoTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void firstRunWithoutTrigger()
    {
        Fixture f{QString()};
        QVERIFY(!f.demo->hasChosenTrigger());
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Choose your correction key to try the sample."));
        // The default trigger passes through untouched.
        QVERIFY(!f.events.deliver(rightControl(true)));
        QVERIFY(!f.events.deliver(rightControl(false)));
        QVERIFY(!f.demo->hasSucceeded());
    }

    void completedOnboardingKeepsTheDefaultTrigger()
    {
        UserDefaults defaults;
        QorvelOnboardingState::markCompleted(defaults);
        FakeApplicationEventMonitor events;
        VirtualTime time;
        OnboardingShortcutDemoController demo(defaults, events, time, time);
        QVERIFY(demo.hasChosenTrigger());
        demo.start();
        demo.activate(Exercise::wholeField);
        events.deliver(rightControl(true));
        time.advance(0.1);
        events.deliver(rightControl(false));
        QVERIFY(demo.hasSucceeded());
    }

    void singlePress()
    {
        Fixture f;
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Press your configured trigger to correct the whole field."));
        // Shift+F6 neither corrects nor is consumed.
        QVERIFY(!f.events.deliver(keyDown(f6Code, ModifierFlag::shift)));
        QVERIFY(!f.demo->hasSucceeded());
        QVERIFY(f.tap(f6Code));
        QVERIFY(f.demo->hasSucceeded());
        QCOMPARE(f.demo->demoText(), OnboardingShortcutDemoController::wholeFieldCorrected);
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Proofread detected. Sample corrected."));
        // Again: nothing changes but the status.
        QVERIFY(f.tap(f6Code));
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Shortcut detected again. The sample is already corrected."));
        // Other keys pass.
        QVERIFY(!f.events.deliver(keyDown(aCode, 0, QStringLiteral("a"))));
    }

    void contextualModeNamesItself()
    {
        Fixture f;
        f.defaults.setString(QString(Preferences::correctionWritingMode.key), QStringLiteral("contextual"));
        f.tap(f6Code);
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Contextual detected. Sample corrected."));
    }

    void doubleTap_data()
    {
        QTest::addColumn<double>("gap");
        QTest::addColumn<bool>("corrects");
        QTest::newRow("within 0.55 s") << 0.5 << true;
        QTest::newRow("exactly 0.55 s") << 0.55 << true;
        QTest::newRow("too slow") << 0.6 << false;
    }
    void doubleTap()
    {
        QFETCH(double, gap);
        QFETCH(bool, corrects);
        Fixture f(f6, QStringLiteral("doubleTap"));
        // The first press is still consumed: it never reaches the window.
        QVERIFY(f.events.deliver(keyDown(f6Code)));
        QVERIFY(!f.demo->hasSucceeded());
        f.time.advance(gap);
        QVERIFY(f.events.deliver(keyDown(f6Code)));
        QCOMPARE(f.demo->hasSucceeded(), corrects);
    }

    void settingsChangeBetweenTapsDiscardsTheFirst()
    {
        Fixture f(f6, QStringLiteral("doubleTap"));
        f.events.deliver(keyDown(f6Code));
        f.time.advance(0.2);
        f.defaults.setString(QString(Preferences::correctionWritingMode.key), QStringLiteral("contextual"));
        f.events.deliver(keyDown(f6Code));
        QVERIFY(!f.demo->hasSucceeded());
    }

    void holdCorrectsBeforeRelease()
    {
        Fixture f(f6, {}, true);
        QCOMPARE(f.demo->gestureInstruction(), QStringLiteral("Hold or double-tap your key"));
        QVERIFY(f.events.deliver(keyDown(f6Code)));
        QVERIFY(f.demo->hasPendingHold());
        f.time.advance(0.39);
        QVERIFY(!f.demo->hasSucceeded());
        f.time.advance(0.02);
        drainEvents();
        QVERIFY(f.demo->hasSucceeded());
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Proofread detected. Sample corrected."));
        f.events.deliver(keyUp(f6Code));
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Proofread detected. Sample corrected."));
    }

    void holdOptionDoubleTapUsesTheOtherMode()
    {
        Fixture f(f6, {}, true);
        f.tap(f6Code, 0.1);
        f.time.advance(0.3);
        f.tap(f6Code, 0.1);
        drainEvents();
        QVERIFY(f.demo->hasSucceeded());
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Contextual detected. Sample corrected."));
    }

    void holdCancelledByAnotherKeyOrLeaving()
    {
        {
            Fixture f(f6, {}, true);
            f.events.deliver(keyDown(f6Code));
            f.time.advance(0.1);
            f.events.deliver(keyDown(aCode, 0, QStringLiteral("a")));
            f.time.advance(1);
            drainEvents();
            QVERIFY(!f.demo->hasSucceeded());
        }
        {
            Fixture f(f6, {}, true);
            f.events.deliver(keyDown(f6Code));
            f.demo->cancelPendingGesture(); // the application resigned active
            QVERIFY(!f.demo->hasPendingHold());
            f.time.advance(1);
            drainEvents();
            QVERIFY(!f.demo->hasSucceeded());
        }
        {
            Fixture f(f6, {}, true);
            f.events.deliver(keyDown(f6Code));
            f.demo->stop(); // the step was left
            QCOMPARE(f.events.installed(), 0);
            f.time.advance(1);
            drainEvents();
            QVERIFY(!f.demo->hasSucceeded());
        }
    }

    void recording()
    {
        Fixture f{QString()};
        f.defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key),
                             QStringLiteral(R"({"kind":"keyDown","keyCode":98,"title":"F7"})"));
        f.demo->beginCapture();
        QVERIFY(f.demo->isCapturing());
        // Typing keys are refused and swallowed; key ups too.
        QVERIFY(f.events.deliver(keyDown(aCode, 0, QStringLiteral("a"))));
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Typing keys are not accepted as triggers."));
        QVERIFY(f.events.deliver(keyUp(aCode)));
        // The second shortcut's key belongs to the other mode.
        QVERIFY(f.events.deliver(keyDown(98)));
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("This key is used by the other mode. Choose a different key."));
        QVERIFY(f.demo->isCapturing());
        QVERIFY(f.events.deliver(keyDown(f6Code)));
        QVERIFY(!f.demo->isCapturing());
        QVERIFY(f.demo->hasChosenTrigger());
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Trigger set to F6. Try it now."));
        QCOMPARE(CorrectionTriggerPreference::fromStorageValue(
                     *f.defaults.string(QString(Preferences::correctionTriggerPreference.key)))
                     ->keyCode,
                 f6Code);
        QVERIFY(f.tap(f6Code));
        QVERIFY(f.demo->hasSucceeded());
    }

    void recordingAModifierAndCancelling()
    {
        Fixture f;
        f.demo->beginCapture();
        f.demo->cancelCapture();
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Key detection cancelled."));
        f.demo->beginCapture();
        QVERIFY(f.events.deliver(rightControl(true)));
        QVERIFY(!f.demo->isCapturing());
        QCOMPARE(f.demo->selectedTrigger().keyCode, uint16_t(62));
    }

    void selectionExercise()
    {
        Fixture f;
        f.demo->activate(Exercise::selection);
        QCOMPARE(f.demo->statusMessage(),
                 QStringLiteral("Select \u201Cleving evrything els untuched\u201D, then press your configured trigger."));
        f.tap(f6Code);
        QVERIFY(!f.demo->hasSucceeded());
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Select \u201Cleving evrything els untuched\u201D, then try again."));
        const qsizetype at = f.demo->selectionText().indexOf(QStringLiteral("leving"));
        f.demo->setSelectedRange({at, 29});
        f.tap(f6Code);
        QVERIFY(f.demo->hasSucceeded());
        QCOMPARE(f.demo->selectionText(),
                 QStringLiteral("Qorvel corrects only the text you select, leaving everything else untouched."));
        QCOMPARE(f.demo->selectedRange(), (OnboardingSelectionExercise::TextRange{at, 33}));
        QCOMPARE(f.demo->statusMessage(), QStringLiteral("Proofread detected. Only the selection changed."));
        f.demo->resetDemo();
        QCOMPARE(f.demo->selectionText(), OnboardingShortcutDemoController::selectionSample);
        QCOMPARE(f.demo->selectedRange(), (OnboardingSelectionExercise::TextRange{0, 0}));
    }

    // Through the application's real event filter: keys the demonstration consumes fire no shortcut
    // and reach no widget; keys it lets through reach the window.
    void consumedKeysFireNoShortcut()
    {
        QtApplicationEventMonitor monitor;
        UserDefaults defaults;
        defaults.setString(QString(Preferences::correctionTriggerPreference.key), f6);
        VirtualTime time;
        OnboardingShortcutDemoController demo(defaults, monitor, time, time);
        QWidget window;
        auto *field = new QLineEdit(&window);
        int returns = 0, escapes = 0;
        connect(new QShortcut(QKeySequence(Qt::Key_Return), &window), &QShortcut::activated, [&] { ++returns; });
        connect(new QShortcut(QKeySequence(Qt::Key_Escape), &window), &QShortcut::activated, [&] { ++escapes; });
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        // X keycodes: Return 36, Escape 9, a 38.
        auto press = [&](int key, quint32 keycode, const QString &text) {
            QKeyEvent override(QEvent::ShortcutOverride, key, Qt::NoModifier, keycode, 0, 0, text);
            QApplication::sendEvent(field, &override);
            if (!override.isAccepted()) {
                QKeySequence sequence(key);
                QTest::keyClick(field, Qt::Key(key));
                return;
            }
            QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, keycode, 0, 0, text);
            QApplication::sendEvent(field, &down);
            QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, keycode, 0, 0, text);
            QApplication::sendEvent(field, &up);
        };
        demo.start();
        demo.activate(Exercise::wholeField);
        // While recording, every key is the recorder's: a refused typing key, then Escape and Return
        // (each may become the trigger) reach neither the field nor a shortcut.
        for (auto [key, keycode, text] : {std::tuple{Qt::Key_A, 38u, QStringLiteral("a")},
                                          std::tuple{Qt::Key_Escape, 9u, QStringLiteral("\x1b")},
                                          std::tuple{Qt::Key_Return, 36u, QStringLiteral("\r")}}) {
            demo.beginCapture();
            press(key, keycode, text);
        }
        QCOMPARE(returns, 0);
        QCOMPARE(escapes, 0);
        QCOMPARE(field->text(), QString());
        demo.cancelCapture();
        defaults.setString(QString(Preferences::correctionTriggerPreference.key), f6);
        // Not capturing: typing reaches the field.
        press(Qt::Key_A, 38, QStringLiteral("a"));
        QCOMPARE(field->text(), QStringLiteral("a"));
        demo.stop();
        // Without the demonstration the shortcut fires as usual.
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(returns, 1);
    }
};

QTEST_MAIN(ShortcutDemoTest)
#include "tst_shortcut_demo.moc"
