#include "FakeApplicationEventMonitor.h"
#include "VirtualTime.h"

#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "correction/trigger/views/CorrectionShortcutControl.h"
#include "correction/trigger/views/OneKeyCorrectionOption.h"
#include "platform/linux/QtApplicationEventMonitor.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

QString stored(const UserDefaults &defaults, QLatin1StringView key)
{
    return defaults.string(QString(key)).value_or(QString());
}

QString storedTitle(const UserDefaults &defaults, QLatin1StringView key)
{
    const auto trigger = CorrectionTriggerPreference::fromStorageValue(stored(defaults, key));
    return trigger ? trigger->title : QString();
}

QPushButton *button(QWidget *control, const char *name)
{
    return control->findChild<QPushButton *>(QLatin1String(name));
}

// What the shortcut controls reach: in-memory preferences, scripted key events, the recording lock
// and virtual time.
struct ShortcutFixture {
    UserDefaults defaults;
    FakeApplicationEventMonitor events;
    CorrectionShortcutCapture capture;
    VirtualTime time;

    CorrectionShortcutEnvironment environment()
    {
        return {.defaults = &defaults, .events = &events, .shortcutCapture = &capture, .uptime = &time, .sleeper = &time};
    }
};

} // namespace

class ShortcutRecorderTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void acceptsNonTypingKeys_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("characters");
        QTest::addColumn<QString>("title");
        QTest::newRow("F5") << 96 << "" << "F5";
        QTest::newRow("up arrow") << 126 << "" << "Up Arrow";
        QTest::newRow("escape does not cancel") << 53 << "\x1b" << "Escape";
        QTest::newRow("return") << 36 << "\r" << "Return";
        QTest::newRow("tab") << 48 << "\t" << "Tab";
    }

    void acceptsNonTypingKeys()
    {
        QFETCH(int, keyCode);
        QFETCH(QString, characters);
        ShortcutFixture f;
        CorrectionShortcutControl control(CorrectionShortcutAction::primary, f.environment());
        button(&control, "changeShortcutButton")->click();
        QVERIFY(control.isRecording());
        QVERIFY(f.capture.owner);
        QCOMPARE(control.message(), QStringLiteral("Press a modifier, function, navigation, or control key on its own."));
        QCOMPARE(button(&control, "changeShortcutButton")->text(), QStringLiteral("Cancel"));

        QVERIFY(f.events.keyDown(uint16_t(keyCode), characters)); // consumed
        QFETCH(QString, title);
        QCOMPARE(storedTitle(f.defaults, Preferences::correctionTriggerPreference.key), title);
        QCOMPARE(control.message(), QStringLiteral("Shortcut set to ") + title + QStringLiteral("."));
        QVERIFY(!control.isRecording());
        QCOMPARE(f.events.installed(), 0);
        // The lock is released with the engine's grace period after it.
        QVERIFY(!f.capture.owner);
        QVERIFY(f.capture.isSuppressed(f.time));
        QCOMPARE(button(&control, "changeShortcutButton")->text(), QStringLiteral("Change key"));
        QCOMPARE(control.findChild<QLabel *>(QStringLiteral("shortcutTriggerTitle"))->text(), title);
        // After the recording, keys pass.
        QVERIFY(!f.events.keyDown(96));
    }

    void refusesTypingKeysAndKeepsRecording_data()
    {
        QTest::addColumn<int>("keyCode");
        QTest::addColumn<QString>("characters");
        QTest::newRow("letter") << 0 << "a";
        QTest::newRow("space") << 49 << " ";
        QTest::newRow("digit") << 18 << "1";
        QTest::newRow("backspace") << 51 << "\x7f";
    }

    void refusesTypingKeysAndKeepsRecording()
    {
        QFETCH(int, keyCode);
        QFETCH(QString, characters);
        ShortcutFixture f;
        CorrectionShortcutControl control(CorrectionShortcutAction::primary, f.environment());
        button(&control, "changeShortcutButton")->click();
        QVERIFY(f.events.keyDown(uint16_t(keyCode), characters)); // consumed, reaches no widget
        QCOMPARE(control.message(), QStringLiteral("Typing keys are not accepted. Choose a dedicated non-typing key."));
        QVERIFY(control.isRecording());
        QVERIFY(!f.defaults.contains(QString(Preferences::correctionTriggerPreference.key)));
        // A flag change that names no modifier leaves the message alone.
        QVERIFY(f.events.flagsChanged(0x8000, 0));
        QCOMPARE(control.message(), QStringLiteral("Typing keys are not accepted. Choose a dedicated non-typing key."));
        QVERIFY(control.isRecording());
    }

    void modifierAloneIsRecordedAtOnce()
    {
        ShortcutFixture f;
        CorrectionShortcutControl control(CorrectionShortcutAction::primary, f.environment());
        button(&control, "changeShortcutButton")->click();
        QVERIFY(f.events.flagsChanged(55, ModifierFlag::command));
        QCOMPARE(storedTitle(f.defaults, Preferences::correctionTriggerPreference.key), QStringLiteral("Left Super"));
        QVERIFY(!control.isRecording());
    }

    void refusesTheOtherShortcutsKey()
    {
        ShortcutFixture f;
        f.defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                             CorrectionTriggerPreference::fromCaptureEvent({KeyEventType::keyDown, 96, 0, false, {}})
                                 ->storageValue());
        CorrectionShortcutControl alternate(CorrectionShortcutAction::alternate, f.environment());
        button(&alternate, "addShortcutButton")->click();
        QVERIFY(f.events.keyDown(96));
        QCOMPARE(alternate.message(), QStringLiteral("This key is already used by the other shortcut. Choose a different key."));
        QVERIFY(alternate.isRecording());
        QVERIFY(stored(f.defaults, Preferences::alternateCorrectionTriggerPreference.key).isEmpty());
        QVERIFY(f.events.keyDown(97));
        QCOMPARE(storedTitle(f.defaults, Preferences::alternateCorrectionTriggerPreference.key), QStringLiteral("F6"));
        // The main shortcut without a second one never conflicts.
        f.defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key), QString());
        CorrectionShortcutControl primary(CorrectionShortcutAction::primary, f.environment());
        button(&primary, "changeShortcutButton")->click();
        QVERIFY(f.events.keyDown(97));
        QCOMPARE(storedTitle(f.defaults, Preferences::correctionTriggerPreference.key), QStringLiteral("F6"));
    }

    void timesOutAfterEightSeconds()
    {
        ShortcutFixture f;
        CorrectionShortcutControl control(CorrectionShortcutAction::alternate, f.environment());
        auto *add = button(&control, "addShortcutButton");
        add->click();
        f.time.advance(7.9);
        QVERIFY(control.isRecording());
        // Cancelled and restarted: the first recording's time-out must not end the second.
        add->click();
        QCOMPARE(control.message(), std::nullopt);
        add->click();
        f.time.advance(0.2);
        drainEvents();
        QVERIFY(control.isRecording());
        f.time.advance(7.8);
        drainEvents();
        QCOMPARE(control.message(), QStringLiteral("Detection timed out. Try again."));
        QVERIFY(!control.isRecording());
        QVERIFY(!f.capture.owner);
        QCOMPARE(f.events.installed(), 0);
        QCOMPARE(add->text(), QStringLiteral("Add a second shortcut"));
    }

    void onlyOneRecordingInTheApplication()
    {
        ShortcutFixture f;
        CorrectionShortcutControl primary(CorrectionShortcutAction::primary, f.environment());
        CorrectionShortcutControl alternate(CorrectionShortcutAction::alternate, f.environment());
        button(&primary, "changeShortcutButton")->click();
        button(&alternate, "addShortcutButton")->click();
        QCOMPARE(alternate.message(), QStringLiteral("Finish recording the other shortcut first."));
        QVERIFY(!alternate.isRecording());
        QCOMPARE(f.events.installed(), 1);
        // Closing the recording control frees the lock for the other.
        button(&primary, "changeShortcutButton")->click();
        button(&alternate, "addShortcutButton")->click();
        QVERIFY(alternate.isRecording());
    }

    void oneKeyOptionEndsARecordingAndRetitlesTheKey()
    {
        ShortcutFixture f;
        CorrectionShortcutControl primary(CorrectionShortcutAction::primary, f.environment());
        CorrectionShortcutControl alternate(CorrectionShortcutAction::alternate, f.environment());
        primary.show();
        button(&primary, "changeShortcutButton")->click();
        f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
        QVERIFY(!primary.isRecording());
        QVERIFY(!f.capture.owner);
        QCOMPARE(primary.findChild<QLabel *>(QStringLiteral("shortcutTitle"))->text(), QStringLiteral("Correction key"));
        QVERIFY(primary.findChild<QWidget *>(QStringLiteral("shortcutActivation"))->isHidden());
        QVERIFY(!alternate.isEnabled());
    }

    void removeForgetsTheSecondShortcut()
    {
        ShortcutFixture f;
        f.defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key),
                             CorrectionTriggerPreference::fromCaptureEvent({KeyEventType::keyDown, 97, 0, false, {}})
                                 ->storageValue());
        f.defaults.setString(QString(Preferences::alternateCorrectionTriggerActivation.key), QStringLiteral("doubleTap"));
        CorrectionShortcutControl alternate(CorrectionShortcutAction::alternate, f.environment());
        QVERIFY(alternate.findChild<QWidget *>(QStringLiteral("shortcutInvitation"))->isHidden());
        button(&alternate, "removeShortcutButton")->click();
        QCOMPARE(stored(f.defaults, Preferences::alternateCorrectionTriggerPreference.key), QString());
        QCOMPARE(stored(f.defaults, Preferences::alternateCorrectionTriggerActivation.key), QStringLiteral("doubleTap"));
        QVERIFY(!alternate.findChild<QWidget *>(QStringLiteral("shortcutInvitation"))->isHidden());
        QVERIFY(alternate.findChild<QWidget *>(QStringLiteral("shortcutKeyRow"))->isHidden());
    }

    // Through the application's own event filter: keys are named by their X keycodes and a refused
    // key never reaches the focused field.
    void recordsThroughTheApplicationsEvents()
    {
        ShortcutFixture f;
        QtApplicationEventMonitor monitor;
        CorrectionShortcutEnvironment environment = f.environment();
        environment.events = &monitor;
        QWidget window;
        auto *field = new QLineEdit(&window);
        auto *control = new CorrectionShortcutControl(CorrectionShortcutAction::primary, environment, &window);
        control->move(0, 40);
        window.show();
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        button(control, "changeShortcutButton")->click();

        const auto press = [&](int qtKey, quint32 xKeycode, const QString &text) {
            QKeyEvent event(QEvent::KeyPress, qtKey, Qt::NoModifier, xKeycode, 0, 0, text);
            QApplication::sendEvent(field, &event);
        };
        press(Qt::Key_A, 38, QStringLiteral("a")); // evdev 30
        QCOMPARE(field->text(), QString());
        QCOMPARE(control->message(), QStringLiteral("Typing keys are not accepted. Choose a dedicated non-typing key."));
        press(Qt::Key_F5, 71, QString()); // evdev 63
        QCOMPARE(storedTitle(f.defaults, Preferences::correctionTriggerPreference.key), QStringLiteral("F5"));
        press(Qt::Key_A, 38, QStringLiteral("a"));
        QCOMPARE(field->text(), QStringLiteral("a"));
    }

    // A monitor that only listens (the settings window's focus rings) leaves the application's
    // shortcuts working; one that takes keys (a recording) holds them back.
    void onlyKeyTakingMonitorsHoldShortcutsBack()
    {
        QtApplicationEventMonitor monitor;
        QWidget window;
        auto *field = new QLineEdit(&window);
        auto *action = new QAction(&window);
        action->setShortcut(QKeySequence(Qt::Key_F7));
        window.addAction(action);
        int triggered = 0;
        connect(action, &QAction::triggered, &window, [&] { ++triggered; });
        window.show();
        QApplication::setActiveWindow(&window);
        field->setFocus();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        const auto listener = monitor.add(ApplicationEventMonitor::Mask::keyDown | ApplicationEventMonitor::Mask::listenOnly,
                                          [](const ApplicationEvent &) { return false; });
        QTest::keyClick(field, Qt::Key_F7);
        QCOMPARE(triggered, 1);
        const auto taker = monitor.add(ApplicationEventMonitor::Mask::keyDown, [](const ApplicationEvent &) { return true; });
        QTest::keyClick(field, Qt::Key_F7);
        QCOMPARE(triggered, 1);
        monitor.remove(*taker);
        monitor.remove(*listener);
        QTest::keyClick(field, Qt::Key_F7);
        QCOMPARE(triggered, 2);
    }

    void oneKeyOptionExplainsItsGestures()
    {
        ShortcutFixture f;
        OneKeyCorrectionOption option(f.defaults, false);
        option.show();
        auto *details = option.findChild<QWidget *>(QStringLiteral("oneKeyDetails"));
        QVERIFY(details->isHidden());
        f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
        QVERIFY(!details->isHidden());
        const auto mode = [&](const char *name) { return option.findChild<QLabel *>(QLatin1String(name))->text(); };
        QCOMPARE(mode("holdGestureMode"), QStringLiteral("Proofread"));
        QCOMPARE(mode("doubleTapGestureMode"), QStringLiteral("Contextual"));
        f.defaults.setString(QStringLiteral("qorvelCorrectionWritingMode"), QStringLiteral("contextual"));
        QCOMPARE(mode("holdGestureMode"), QStringLiteral("Contextual"));
        QCOMPARE(mode("doubleTapGestureMode"), QStringLiteral("Proofread"));
        auto *paused = option.findChild<QLabel *>(QStringLiteral("oneKeyPausedCaption"));
        QVERIFY(paused->isHidden());
        f.defaults.setString(QString(Preferences::alternateCorrectionTriggerPreference.key), QStringLiteral("{}"));
        QVERIFY(!paused->isHidden());
    }
};

QTEST_MAIN(ShortcutRecorderTest)
#include "tst_shortcut_recorder.moc"
