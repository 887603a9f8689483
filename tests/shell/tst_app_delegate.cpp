// The delegate's launch: what it opens first, and when it monitors the keyboard.
#include "AppDelegateFixture.h"

using namespace qorvel::test;

class AppDelegateTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startupDecision_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("online");
        QTest::addColumn<QString>("window");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QList<bool>>("synchronizations");
        QTest::addColumn<bool>("monitoring");

        // First run: only the online flag's first delivery synchronises; nothing monitors.
        QTest::newRow("first run") << false << false << true << true << "onboarding" << false << QList<bool>{false}
                                   << false;
        QTest::newRow("first run, signed in")
            << false << true << true << true << "onboarding" << false << QList<bool>{false} << false;
        QTest::newRow("ready user") << true << true << true << true << "loading" << true
                                    << QList<bool>{false, false} << true;
        QTest::newRow("signed out") << true << false << true << true << "none" << false << QList<bool>{false, false}
                                    << true;
        // The key is watched with the accessibility switch off, so that each press can say so.
        QTest::newRow("signed in, accessibility off")
            << true << true << false << true << "loading" << false << QList<bool>{false, false} << true;
        QTest::newRow("offline") << true << false << true << false << "none" << false << QList<bool>{} << true;
    }
    void startupDecision()
    {
        QFETCH(bool, completed);
        QFETCH(bool, signedIn);
        QFETCH(bool, trusted);
        QFETCH(bool, online);
        QFETCH(QString, window);
        QFETCH(bool, ready);
        QFETCH(QList<bool>, synchronizations);
        QFETCH(bool, monitoring);

        Fixture f(signedIn);
        if (completed)
            f.defaults.setInteger(completedKey, 1);
        f.permission.setGranted(trusted);
        if (!online) {
            f.reachability.report(false);
            test::drainEvents();
        }
        f.launch();

        QCOMPARE(f.splashShowedReady, ready);
        QCOMPARE(bool(f.delegate->onboardingWindow()), window == QLatin1String("onboarding"));
        QCOMPARE(bool(f.delegate->loadingWindow()), window == QLatin1String("loading"));
        QVERIFY(!f.delegate->settingsWindow());
        QCOMPARE(f.delegate->isOnboardingPresented(), !completed);
        QCOMPARE(f.synchronizations, synchronizations);
        QCOMPARE(f.isMonitoring(), monitoring);
        QCOMPARE(f.servicesMade, monitoring ? 1 : 0);
        // Onboarding needs the taskbar; otherwise the application rests out of it.
        QCOMPARE(f.delegate->activationPolicy(),
                 window == QLatin1String("onboarding") ? ActivationPolicy::regular : ActivationPolicy::accessory);
        if (window == QLatin1String("onboarding"))
            QVERIFY(!f.onboardingCanCancel);
    }

    void launchIsRecordedWithKeyboardAndPermission()
    {
        Fixture f;
        f.layout.identifier = QStringLiteral("xkb.fr");
        f.secureInput.active = true;
        f.permission.setGranted(false);
        f.launch(false);
        QCOMPARE(f.records.size(), 1);
        QCOMPARE(f.records[0].first, QorvelDiagnosticEvent::appLaunched);
        const QorvelDiagnosticDetails details = *f.records[0].second;
        QCOMPARE(details.keyboardLayout, std::optional<QString>(QStringLiteral("xkb.fr")));
        QCOMPARE(details.accessibilityGranted, std::optional<bool>(false));
        QCOMPARE(details.secureInput, std::optional<bool>(true));
    }

    void readinessIsAskedWhenTheSplashCloses()
    {
        Fixture f(true);
        f.defaults.setInteger(completedKey, 1);
        f.permission.setGranted(false);
        f.launch(false);
        QVERIFY(!f.splash.ready());
        f.permission.setGranted(true);
        QVERIFY(f.splash.ready());
    }

    void loadingWindowIsSkippedWhileSettingsIsOpen()
    {
        Fixture f(true);
        f.defaults.setInteger(completedKey, 1);
        f.launch(false);
        f.delegate->openPreferencesWindow(false);
        test::drainEvents();
        QVERIFY(f.delegate->settingsWindow());
        f.splash.finish();
        QVERIFY(!f.delegate->loadingWindow());
        QVERIFY(f.splash.closes >= 1);
        // Its dismiss action forgets the window.
        Fixture g(true);
        g.defaults.setInteger(completedKey, 1);
        g.launch();
        QVERIFY(g.delegate->loadingWindow());
        g.dismissLoading();
        QVERIFY(!g.delegate->loadingWindow());
    }

    void monitoringFollowsAutoCorrect()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        QVERIFY(f.isMonitoring());
        f.write([&] { f.defaults.setBool(QStringLiteral("autoCorrect"), false); });
        QVERIFY(!f.isMonitoring());
        f.write([&] { f.defaults.setBool(QStringLiteral("autoCorrect"), true); });
        QVERIFY(f.isMonitoring());
        // A value of another type counts as absent: on.
        f.write([&] { f.defaults.setString(QStringLiteral("autoCorrect"), QStringLiteral("no")); });
        QVERIFY(f.isMonitoring());
        QCOMPARE(f.servicesMade, 1);
    }

    // Monitoring follows what the session announces, with no window of ours becoming active: it
    // runs while the key can be watched (the accessibility switch on, or only the switch off) and
    // stops where it cannot (the session became one whose keys cannot be watched).
    void monitoringFollowsThePermissionAsAnnounced()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.permission.currentBlocker = InputPermissionBlocker::noDisplay;
        f.launch();
        QVERIFY(f.permission.watchStarts >= 1);
        QVERIFY(!f.delegate->correctionService());

        f.permission.switchTo(false); // the display is back, the switch still off
        QVERIFY(f.isMonitoring());
        f.delegate->applicationDidBecomeActive(); // opening a window of ours changes nothing
        f.write([&] { f.defaults.setBool(QStringLiteral("unrelated"), true); });
        QVERIFY(f.isMonitoring());
        f.permission.switchTo(true);
        QVERIFY(f.isMonitoring());

        f.permission.currentBlocker = InputPermissionBlocker::missingTestExtension;
        Q_EMIT f.permission.changed();
        QVERIFY(!f.isMonitoring());
        f.permission.switchTo(true);
        QVERIFY(f.isMonitoring());
        QCOMPARE(f.servicesMade, 1);

        // Onboarding and "autoCorrect" still decide first.
        f.write([&] { f.defaults.setBool(QStringLiteral("autoCorrect"), false); });
        f.permission.switchTo(true);
        QVERIFY(!f.isMonitoring());
    }

    void onboardingKeepsMonitoringOffUntilFinished()
    {
        Fixture f;
        f.launch();
        QVERIFY(f.delegate->onboardingWindow());
        f.delegate->applicationDidBecomeActive();
        f.write([&] { f.defaults.setBool(QStringLiteral("autoCorrect"), true); });
        QVERIFY(!f.delegate->correctionService());

        // Cancel before completion: nothing happens, the window stays.
        f.cancelOnboarding();
        QVERIFY(f.delegate->onboardingWindow());
        QVERIFY(f.delegate->isOnboardingPresented());

        f.synchronizations.clear();
        f.completeOnboarding();
        test::drainEvents();
        QCOMPARE(f.defaults.integer(completedKey), std::optional<qint64>(1));
        QVERIFY(!f.delegate->onboardingWindow());
        QVERIFY(!f.delegate->isOnboardingPresented());
        QVERIFY(f.isMonitoring());
        QCOMPARE(f.synchronizations.first(), true);
        QCOMPARE(f.delegate->activationPolicy(), ActivationPolicy::accessory);
    }

    void onboardingAgainFromSettings()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        f.delegate->openPreferencesWindow(false);
        test::drainEvents();
        QVERIFY(f.delegate->settingsWindow());
        f.restartOnboarding();
        test::drainEvents();
        QVERIFY(!f.delegate->settingsWindow());
        QVERIFY(f.delegate->onboardingWindow());
        QVERIFY(f.onboardingCanCancel);
        QVERIFY(!f.isMonitoring());
        QCOMPARE(f.delegate->activationPolicy(), ActivationPolicy::regular);

        // Cancelled after completion: closes, resumes monitoring, forces a synchronisation.
        f.synchronizations.clear();
        f.cancelOnboarding();
        test::drainEvents();
        QVERIFY(!f.delegate->onboardingWindow());
        QVERIFY(f.isMonitoring());
        QCOMPARE(f.synchronizations.first(), true);
        QCOMPARE(f.servicesMade, 1);

        // The user closing the window of a completed onboarding resumes the same way.
        f.restartOnboarding();
        test::drainEvents();
        QVERIFY(!f.isMonitoring());
        f.delegate->onboardingWindow()->close();
        test::drainEvents();
        QVERIFY(!f.delegate->onboardingWindow());
        QVERIFY(!f.delegate->isOnboardingPresented());
        QVERIFY(f.isMonitoring());
    }
};

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
