// Starting and stopping the service, and the trigger keys it listens to.
#include "GlobalCorrectionServiceFixture.h"

#include "core/Preferences.h"

using namespace qorvel::test;

Q_DECLARE_METATYPE(qorvel::InputPermissionBlocker)

class TestCorrectionServiceTrigger : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startingAndStopping()
    {
        Fixture f;
        QVERIFY(f.service->startMonitoring());
        QVERIFY(f.service->startMonitoring());
        QCOMPARE(f.keys.startCount, 1);
        QVERIFY(f.service->isMonitoring());
        QCOMPARE(f.events(), QStringList{"monitoring_started"});
        f.service->stopMonitoring();
        f.service->stopMonitoring();
        QCOMPARE(f.events(), (QStringList{"monitoring_started", "monitoring_stopped"}));
        QCOMPARE(f.statuses, QList<CorrectionStatus>{CorrectionStatus::idle});
        QVERIFY(!f.keys.isRunning());

        // Stopped: the shortcut does nothing.
        f.keys.startSucceeds = true;
        f.pressF8();
        QCOMPARE(f.target.captures, 0);
    }

    void startFailures_data()
    {
        QTest::addColumn<InputPermissionBlocker>("blocker");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("message");
        // Where no key can be watched at all.
        QTest::newRow("Wayland") << InputPermissionBlocker::waylandSession << "input_permission_missing"
                                 << sentence(Failure::inputPermissionsMissing());
        QTest::newRow("no XInput 2.1") << InputPermissionBlocker::missingInputExtension << "input_permission_missing"
                                       << sentence(Failure::inputPermissionsMissing());
        QTest::newRow("no key monitor") << InputPermissionBlocker::none << "monitoring_failed"
                                        << sentence(Failure::keyboardMonitoringUnavailable());
    }

    void startFailures()
    {
        QFETCH(InputPermissionBlocker, blocker);
        QFETCH(QString, message);
        Fixture f;
        f.permission.currentBlocker = blocker;
        f.keys.startSucceeds = false;
        QVERIFY(!f.service->startMonitoring());
        QVERIFY(!f.service->isMonitoring());
        QFETCH(QString, event);
        QCOMPARE(f.events(), QStringList{event});
        QVERIFY(!f.records.first().correlation && !f.records.first().details);
        QCOMPARE(f.toast.calls, QStringList{"error:" + message});
        QCOMPARE(f.announcements(), QStringList{"Correction failed. " + message});
        QCOMPARE(f.statuses, QList<CorrectionStatus>{CorrectionStatus::error});

        // The next call tries again from the beginning.
        f.permission.setGranted(true);
        f.keys.startSucceeds = true;
        QVERIFY(f.service->startMonitoring());
    }

    // A double tap of Right Control, interrupted in the middle by each way of resetting a gesture.
    void doubleTapInterruptions_data()
    {
        QTest::addColumn<QString>("between");
        QTest::addColumn<int>("captures");
        QTest::newRow("nothing") << "" << 1;
        QTest::newRow("main shortcut changed") << "shortcut" << 0;
        QTest::newRow("one-key option turned on and off") << "experiment" << 0;
        QTest::newRow("main writing mode changed") << "mode" << 0;
        QTest::newRow("another application activated") << "activate" << 0;
        QTest::newRow("going to sleep") << "sleep" << 0;
        QTest::newRow("unrelated preference") << "unrelated" << 1;
    }

    void doubleTapInterruptions()
    {
        QFETCH(QString, between);
        Fixture f;
        f.defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                             CorrectionTriggerPreference::defaultTrigger().storageValue());
        f.defaults.setString(QString(Preferences::correctionTriggerActivation.key), "doubleTap");
        f.start();
        auto tap = [&] {
            f.keys.flagsChanged(rightControl, ModifierFlag::control);
            f.time.advance(0.05);
            f.keys.flagsChanged(rightControl, 0);
        };
        tap();
        f.time.advance(0.1);
        if (between == "shortcut") {
            // Away and back: the preference ends as it was, the half gesture is still gone.
            f.defaults.setString(QString(Preferences::correctionTriggerActivation.key), "singlePress");
            f.defaults.setString(QString(Preferences::correctionTriggerActivation.key), "doubleTap");
        } else if (between == "experiment") {
            f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
            f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), false);
        } else if (between == "mode") {
            f.defaults.setString(QString(Preferences::correctionWritingMode.key), "contextual");
        } else if (between == "activate") {
            f.activity.activate(RunningApplication{7, QStringLiteral("org.example.Other")});
        } else if (between == "sleep") {
            f.activity.sleep();
        } else if (between == "unrelated") {
            f.defaults.setBool(QStringLiteral("showNotifications"), false);
        }
        tap();
        f.settle();
        QFETCH(int, captures);
        QCOMPARE(f.target.captures, captures);
        if (f.target.captures)
            QCOMPARE(f.last(QorvelDiagnosticEvent::correctionSucceeded)->details->trigger,
                     std::optional<QString>("modifier_primary"));
    }

    void keysIgnoredWhileSwitchedOffOrRecording_data()
    {
        QTest::addColumn<QString>("state");
        QTest::newRow("autoCorrect off") << "off";
        QTest::newRow("recorder holds the lock") << "recording";
        QTest::newRow("recorder grace period") << "grace";
    }

    void keysIgnoredWhileSwitchedOffOrRecording()
    {
        QFETCH(QString, state);
        Fixture f;
        f.start();
        if (state == "off")
            f.defaults.setBool(QString(Preferences::autoCorrect.key), false);
        else if (state == "recording")
            f.shortcutCapture.owner = QUuid::createUuid();
        else
            f.shortcutCapture.suppressUntil = f.time.now() + 0.6;
        f.pressF8();
        f.settle();
        QCOMPARE(f.target.captures, 0);
        QVERIFY(f.records.isEmpty());

        // A modifier shortcut held while correction is switched off does nothing on release either.
        if (state == "off") {
            f.defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                                 CorrectionTriggerPreference::defaultTrigger().storageValue());
            f.defaults.setBool(QString(Preferences::autoCorrect.key), true);
            f.keys.flagsChanged(rightControl, ModifierFlag::control);
            f.defaults.setBool(QString(Preferences::autoCorrect.key), false);
            f.keys.flagsChanged(rightControl, 0);
            f.settle();
            QCOMPARE(f.target.captures, 0);
        }
    }

    void activationPrewarmsOnlyWhileMonitoringAndOn()
    {
        Fixture f;
        const RunningApplication chrome{9, QStringLiteral("google-chrome")};
        f.activity.activate(chrome);
        QVERIFY(f.prewarmed.isEmpty());
        f.start();
        f.activity.activate(chrome);
        QCOMPARE(f.prewarmed.size(), 1);
        f.activity.activate(std::nullopt);
        f.activity.sleep();
        f.defaults.setBool(QString(Preferences::autoCorrect.key), false);
        f.activity.activate(chrome);
        QCOMPARE(f.prewarmed.size(), 1);
        QVERIFY(f.activity.startCount >= 1);
    }

    // With only the session's accessibility switch off (or its bus gone), the key is still watched:
    // monitoring starts without a word, each press says that the permission is missing and sends
    // nothing, and the first press after the switch is back corrects.
    void switchOffKeepsTheKeyAnswered_data()
    {
        QTest::addColumn<InputPermissionBlocker>("blocker");
        QTest::newRow("switch off") << InputPermissionBlocker::accessibilityDisabled;
        QTest::newRow("no accessibility bus") << InputPermissionBlocker::accessibilityBusUnavailable;
    }
    void switchOffKeepsTheKeyAnswered()
    {
        QFETCH(InputPermissionBlocker, blocker);
        Fixture f;
        f.permission.currentBlocker = blocker;
        QVERIFY(f.service->startMonitoring());
        QVERIFY(f.service->isMonitoring());
        QCOMPARE(f.events(), (QStringList{"monitoring_started", "input_permission_missing"}));
        QVERIFY(f.toast.calls.isEmpty());
        QVERIFY(f.statuses.isEmpty());

        const QString message = sentence(Failure::inputPermissionsMissing());
        for (int press = 1; press <= 2; ++press) {
            f.records.clear();
            f.pressF8();
            f.settle();
            QCOMPARE(f.target.captures, 0);
            QCOMPARE(f.events(), QStringList{"input_permission_missing"});
            QCOMPARE(f.toast.calls.size(), press);
            QCOMPARE(f.toast.calls.last(), "error:" + message);
            QCOMPARE(f.statuses.last(), CorrectionStatus::error);
        }
        f.permission.setGranted(true);
        f.pressF8();
        f.settle();
        QCOMPARE(f.target.captures, 1);
    }

    // The user turns the desktop's accessibility off while monitoring runs: nothing turns it back on
    // for them, and the trigger says what is missing, as at start.
    void permissionWithdrawnWhileMonitoring()
    {
        Fixture f;
        f.start();
        f.permission.setGranted(false);
        f.activity.activate(RunningApplication{9, QStringLiteral("google-chrome")});
        QVERIFY(f.prewarmed.isEmpty());
        f.records.clear();
        f.pressF8();
        f.settle();
        QCOMPARE(f.target.captures, 0);
        QCOMPARE(f.events(), QStringList{"input_permission_missing"});
        const QString message = sentence(Failure::inputPermissionsMissing());
        QCOMPARE(f.toast.calls, QStringList{"error:" + message});
        QCOMPARE(f.announcements(), QStringList{"Correction failed. " + message});
    }

    void oneKeyOption_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("trigger");
        QTest::newRow("held 0.4 s, no further event") << "hold" << "proofread" << "modifier_primary";
        QTest::newRow("released at 0.39 s") << "short" << "" << "";
        QTest::newRow("double tap") << "double" << "contextual" << "modifier_alternate";
        QTest::newRow("held, then another application came forward") << "switch" << "" << "";
    }

    void oneKeyOption()
    {
        QFETCH(QString, gesture);
        QFETCH(QString, mode);
        QFETCH(QString, trigger);
        Fixture f;
        f.defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                             CorrectionTriggerPreference::defaultTrigger().storageValue());
        f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
        f.start();
        f.keys.flagsChanged(rightControl, ModifierFlag::control);
        if (gesture == "hold") {
            f.time.advance(0.4);
            test::drainEvents();
            QCOMPARE(f.target.captures, 1); // while the key is still down
        } else if (gesture == "short") {
            f.time.advance(0.39);
            test::drainEvents();
            f.keys.flagsChanged(rightControl, 0);
        } else if (gesture == "double") {
            f.time.advance(0.05);
            f.keys.flagsChanged(rightControl, 0);
            f.time.advance(0.1);
            f.keys.flagsChanged(rightControl, ModifierFlag::control);
            f.time.advance(0.05);
            f.keys.flagsChanged(rightControl, 0);
        } else if (gesture == "switch") {
            f.time.advance(0.2);
            f.activity.activate(RunningApplication{7, QStringLiteral("org.example.Other")});
        }
        f.time.advance(1);
        f.settle();
        QCOMPARE(f.target.captures, mode.isEmpty() ? 0 : 1);
        if (!mode.isEmpty()) {
            QCOMPARE(f.toast.calls.first(), "processing:" + mode);
            QCOMPARE(f.last(QorvelDiagnosticEvent::correctionSucceeded)->details->trigger,
                     std::optional<QString>(trigger));
        }
    }

    void triggerLabels()
    {
        const CorrectionTriggerPreference key{CorrectionTriggerKind::keyDown, f8, std::nullopt, "F8"};
        const CorrectionTriggerPreference modifier = CorrectionTriggerPreference::defaultTrigger();
        const QList<CorrectionShortcutBinding> both{{CorrectionShortcutAction::primary, modifier, {}},
                                                    {CorrectionShortcutAction::alternate, key, {}}};
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::primary, both), "modifier_primary");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::alternate, both), "key_alternate");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::alternate, both.mid(1, 1)),
                 "key_alternate");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::alternate, both.mid(0, 1)),
                 "modifier_alternate");
        QCOMPARE(GlobalCorrectionService::triggerLabel(CorrectionShortcutAction::primary, {}), "modifier_primary");
    }
};

QTEST_MAIN(TestCorrectionServiceTrigger)
#include "tst_correction_service_trigger.moc"
