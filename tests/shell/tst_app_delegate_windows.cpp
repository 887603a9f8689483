// The delegate's tray icon, its windows and reopening, and the links it is handed.
#include "AppDelegateFixture.h"

using namespace qorvel::test;

class AppDelegateWindowsTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusIconReturnsToIdleAfterTheLastOutcome()
    {
        Fixture f;
        f.launch();
        const QString idle = StatusIconPresentation::restingImage();
        const QString success = StatusIconPresentation::forStatus(CorrectionStatus::success).image;
        const QString error = StatusIconPresentation::forStatus(CorrectionStatus::error).image;
        const QString processing = StatusIconPresentation::forStatus(CorrectionStatus::processing).image;
        QCOMPARE(f.statusItem->image(), idle);

        // A second correction within the reset delay keeps its processing icon.
        f.delegate->updateStatusIcon(CorrectionStatus::success);
        f.time.advance(1.4);
        QCOMPARE(f.statusItem->image(), success);
        f.delegate->updateStatusIcon(CorrectionStatus::processing);
        f.time.advance(1.0);
        test::drainEvents();
        QCOMPARE(f.statusItem->image(), processing);
        QCOMPARE(f.statusItem->description, QStringLiteral("Processing..."));
        f.delegate->updateStatusIcon(CorrectionStatus::success);
        f.time.advance(1.49);
        test::drainEvents();
        QCOMPARE(f.statusItem->image(), success);
        f.time.advance(0.02);
        test::drainEvents();
        QCOMPARE(f.statusItem->image(), idle);
        QCOMPARE(f.statusItem->description, QStringLiteral("Qorvel"));

        // An error followed within 2 s by a success: idle 1.5 s after the success only.
        f.delegate->updateStatusIcon(CorrectionStatus::error);
        QCOMPARE(f.statusItem->description, QStringLiteral("Error"));
        f.time.advance(1.0);
        f.delegate->updateStatusIcon(CorrectionStatus::success);
        f.time.advance(1.2);
        test::drainEvents();
        QCOMPARE(f.statusItem->image(), success);
        f.time.advance(0.31);
        test::drainEvents();
        QCOMPARE(f.statusItem->image(), idle);

        f.delegate->updateStatusIcon(CorrectionStatus::error);
        f.time.advance(2.01);
        test::drainEvents();
        QCOMPARE(f.statusItem->image(), idle);
    }

    // With launch at login the panel may start after the application: the icon is set up anyway and
    // works once a status area appears.
    void aTrayThatAppearsLateGetsACompleteIcon()
    {
        Fixture f(false, false);
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        QCOMPARE(f.statusItem->image(), StatusIconPresentation::restingImage());
        // Without a status area, opening the application again leads to settings.
        QVERIFY(f.delegate->applicationShouldHandleReopen());
        test::drainEvents();
        QVERIFY(f.delegate->settingsWindow());
        QVERIFY(f.delegate->settingsWindow()->isVisible());
        f.delegate->settingsWindow()->close();
        test::drainEvents();

        f.delegate->updateStatusIcon(CorrectionStatus::processing);
        QCOMPARE(f.statusItem->description, QStringLiteral("Processing..."));
        QCOMPARE(f.statusItem->toolTip, QStringLiteral("Qorvel\nProcessing..."));
        f.delegate->updateStatusIcon(CorrectionStatus::idle);
        QCOMPARE(f.statusItem->toolTip, QStringLiteral("Qorvel"));

        f.statusItem->button = true; // the panel appears
        f.statusItem->click();
        QVERIFY(f.delegate->popover()->isShown());
    }

    void reopen_data()
    {
        QTest::addColumn<QVariant>("menuBarIcon");
        QTest::addColumn<QVariant>("dockIcon");
        QTest::addColumn<bool>("opensSettings");
        QTest::newRow("defaults") << QVariant() << QVariant() << false;
        QTest::newRow("taskbar shown") << QVariant() << QVariant(true) << true;
        QTest::newRow("tray icon hidden") << QVariant(false) << QVariant(false) << true;
        QTest::newRow("both hidden") << QVariant(false) << QVariant() << true;
        QTest::newRow("tray icon not a Boolean") << QVariant(QStringLiteral("off")) << QVariant() << false;
    }
    void reopen()
    {
        QFETCH(QVariant, menuBarIcon);
        QFETCH(QVariant, dockIcon);
        QFETCH(bool, opensSettings);
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        if (menuBarIcon.typeId() == QMetaType::Bool)
            f.defaults.setBool(QStringLiteral("showMenuBarIcon"), menuBarIcon.toBool());
        else if (menuBarIcon.isValid())
            f.defaults.setString(QStringLiteral("showMenuBarIcon"), menuBarIcon.toString());
        if (dockIcon.isValid())
            f.defaults.setBool(QStringLiteral("showDockIcon"), dockIcon.toBool());
        f.launch();
        QCOMPARE(f.statusItem->isVisible(), menuBarIcon.typeId() != QMetaType::Bool || menuBarIcon.toBool());
        QVERIFY(f.delegate->applicationShouldHandleReopen());
        test::drainEvents();
        QCOMPARE(bool(f.delegate->settingsWindow()), opensSettings);
        QCOMPARE(f.delegate->popover()->isShown(), !opensSettings);
    }

    void reopenBringsTheOnboardingWindowBack()
    {
        Fixture f;
        f.launch();
        QWidget *window = f.delegate->onboardingWindow();
        window->hide();
        f.delegate->applicationShouldHandleReopen();
        QVERIFY(window->isVisible());
        QVERIFY(!f.delegate->popover()->isShown());
    }

    void hidingTheTrayIconClosesThePopoverFirst()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        f.statusItem->click();
        QVERIFY(f.delegate->popover()->isShown());
        f.write([&] { f.defaults.setBool(QStringLiteral("showMenuBarIcon"), false); });
        QVERIFY(!f.delegate->popover()->isShown());
        QVERIFY(!f.statusItem->isVisible());
        f.write([&] { f.defaults.setBool(QStringLiteral("showMenuBarIcon"), true); });
        QVERIFY(f.statusItem->isVisible());
    }

    void taskbarPolicyFollowsWindowsAndPreference()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        QCOMPARE(f.delegate->activationPolicy(), ActivationPolicy::accessory);
        f.delegate->openPreferencesWindow(false);
        test::drainEvents();
        QCOMPARE(f.delegate->activationPolicy(), ActivationPolicy::regular);
        f.delegate->settingsWindow()->close();
        test::drainEvents();
        QVERIFY(!f.delegate->settingsWindow());
        QCOMPARE(f.delegate->activationPolicy(), ActivationPolicy::accessory);
        f.write([&] { f.defaults.setBool(QStringLiteral("showDockIcon"), true); });
        QCOMPARE(f.delegate->activationPolicy(), ActivationPolicy::regular);
    }

    void settingsOpenAfterThePopoverHasClosed()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        f.statusItem->click();
        QVERIFY(f.delegate->popover()->isShown());
        f.openPreferences();
        f.openCreditPacks();
        QVERIFY(!f.delegate->popover()->isShown());
        QVERIFY(!f.delegate->settingsWindow());
        test::drainEvents();
        // The second request replaced the first: one window, credit packs shown.
        QVERIFY(f.delegate->settingsWindow());
        QCOMPARE(f.settingsViewsMade, 1);
        QVERIFY(f.presentation.isExpanded());

        // Again while open: the same window, packs collapsed, nothing rebuilt.
        QWidget *window = f.delegate->settingsWindow();
        f.presentation.setSelectedSettingsTab(QorvelSettingsTab::history);
        f.delegate->openCreditPacksWindow();
        QCOMPARE(f.delegate->settingsWindow(), window);
        QCOMPARE(f.presentation.selectedSettingsTab(), QorvelSettingsTab::general);
        f.delegate->openPreferencesWindow(false);
        QVERIFY(!f.presentation.isExpanded());
        QCOMPARE(f.settingsViewsMade, 1);
    }

    void settingsBeforeLaunchFinishedIsIgnored()
    {
        Fixture f;
        f.delegate = std::make_unique<AppDelegate>(f.dependencies());
        f.delegate->openPreferencesWindow(false);
        test::drainEvents();
        QVERIFY(!f.delegate->settingsWindow());
    }

    void urlEvents_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("confirmation");
        QTest::addColumn<bool>("offered");
        QTest::newRow("confirmation link") << "production" << "qorvel://email-confirmed" << true << false;
        QTest::newRow("confirmation link, upper case") << "production" << "QORVEL://Email-Confirmed/" << true
                                                       << false;
        QTest::newRow("confirmation link in the vps build") << "vps" << "qorvel://email-confirmed" << false << true;
        QTest::newRow("vps confirmation link") << "vps" << "qorvelvps://email-confirmed?x=1" << true << false;
        QTest::newRow("sign-in callback") << "production" << "qorvel://auth/callback?code=abc" << false << true;
        QTest::newRow("confirmation with a path") << "production" << "qorvel://email-confirmed/x" << false << true;
        QTest::newRow("not a URL") << "production" << "qorvel://auth/%zz" << false << false;
        QTest::newRow("empty") << "production" << "" << false << false;
    }
    void urlEvents()
    {
        QFETCH(QString, channel);
        QFETCH(QString, url);
        QFETCH(bool, confirmation);
        QFETCH(bool, offered);
        Fixture f;
        f.channel = channel;
        f.launch();
        QSignalSpy posted(&f.emailConfirmation, &QorvelEmailConfirmationNotification::posted);
        f.delegate->handleOAuthCallback(url);
        QCOMPARE(posted.size(), confirmation ? 1 : 0);
        QCOMPARE(f.offeredCallbacks.size(), offered ? 1 : 0);
    }

    void defaultHandlerRegistration_data()
    {
        QTest::addColumn<QVariantMap>("info");
        QTest::addColumn<QStringList>("registered");
        QTest::newRow("first scheme") << urlTypes(QVariantList{QStringLiteral("qorvel"), QStringLiteral("other")})
                                      << QStringList{QStringLiteral("qorvel")};
        QTest::newRow("no URL types") << QVariantMap{} << QStringList{};
        QTest::newRow("empty URL types") << QVariantMap{{QStringLiteral("CFBundleURLTypes"), QVariantList{}}}
                                         << QStringList{};
        QTest::newRow("URL types not a list")
            << QVariantMap{{QStringLiteral("CFBundleURLTypes"), QStringLiteral("qorvel")}} << QStringList{};
        QTest::newRow("schemes not a list") << urlTypes(QStringLiteral("qorvel")) << QStringList{};
        QTest::newRow("empty scheme") << urlTypes(QVariantList{QString()}) << QStringList{};
        QTest::newRow("scheme not text") << urlTypes(QVariantList{42}) << QStringList{};
    }
    void defaultHandlerRegistration()
    {
        QFETCH(QVariantMap, info);
        QFETCH(QStringList, registered);
        Fixture f(false, true, info);
        f.delegate = std::make_unique<AppDelegate>(f.dependencies());
        f.delegate->applicationWillFinishLaunching(nullptr);
        QCOMPARE(f.registeredSchemes, registered);
    }
};

QTEST_MAIN(AppDelegateWindowsTest)
#include "tst_app_delegate_windows.moc"
