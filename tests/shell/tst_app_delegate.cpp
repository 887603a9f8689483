#include "FakeAnnouncer.h"
#include "FakeApplicationActivity.h"
#include "FakeInputPermission.h"
#include "FakeKeyEventSource.h"
#include "FakeKeyboardLayout.h"
#include "FakeReachability.h"
#include "FakeSecureInput.h"
#include "VirtualTime.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/UserDefaults.h"
#include "correction/engine/CorrectionToastPresenting.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelUpdater.h"
#include "checkout/CreditPurchasePresentation.h"
#include "shell/AppDelegate.h"
#include "shell/MenuBarPopover.h"
#include "shell/StartupSplash.h"
#include "shell/StatusIconPresentation.h"
#include "shell/StatusItem.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qorvel;

namespace {

const QString completedKey = QStringLiteral("qorvelOnboardingCompletedVersion");

// Holds the actions the delegate hands the splash, so a test decides when the splash closes.
class FakeSplash final : public StartupSplash {
public:
    void show() override { ++shows; }
    void closeAfterMinimumDisplay(std::function<bool()> shouldShowReady, std::function<void()> completion) override
    {
        ready = std::move(shouldShowReady);
        this->completion = std::move(completion);
    }
    void close() override { ++closes; }

    // What the splash does after its minimum time: asks for readiness, closes, completes.
    bool finish()
    {
        const bool showedReady = ready();
        std::exchange(completion, nullptr)();
        return showedReady;
    }

    int shows = 0;
    int closes = 0;
    std::function<bool()> ready;
    std::function<void()> completion;
};

class FakeStatusItem final : public StatusItem {
public:
    explicit FakeStatusItem(bool button) : button(button) {}
    bool hasButton() const override { return button; }
    void setImage(const QString &image, const QString &description) override
    {
        images << image;
        this->description = description;
    }
    void setBadgeVisible(bool visible) override { badge = visible; }
    void setToolTip(const QString &text) override { toolTip = text; }
    bool isVisible() const override { return visible; }
    void setVisible(bool value) override { visible = value; }
    QRect anchorGeometry() const override { return QRect(600, 0, 24, 24); }
    void click() { Q_EMIT clicked(); }

    QString image() const { return images.isEmpty() ? QString() : images.last(); }

    bool button;
    QStringList images;
    QString description;
    QString toolTip;
    bool badge = false;
    bool visible = true;
};

class SilentToast final : public CorrectionToastPresenting {
public:
    void showProcessing(std::optional<CorrectionWritingMode>) override {}
    void showSuccess(std::optional<QString>, std::optional<CorrectionWritingMode>) override {}
    void showError(const QString &) override {}
    void show(const QString &, const QString &, std::optional<QString>, std::optional<CorrectionWritingMode>) override {}
    void forceDismiss() override {}
};

QorvelRuntimeConfiguration configurationOf(const QString &channel)
{
    QorvelRuntimeConfiguration configuration;
    configuration.bundleIdentifier = QStringLiteral("com.qorvel.app");
    configuration.buildChannel = channel;
    return configuration;
}

QVariantMap urlTypes(const QVariant &schemes)
{
    return {{QStringLiteral("CFBundleURLTypes"),
             QVariantList{QVariantMap{{QStringLiteral("CFBundleURLSchemes"), schemes}}}}};
}

struct Fixture {
    explicit Fixture(bool signedIn = false, bool trayAvailable = true, QVariantMap bundleInfo = {})
        : bundle(std::move(bundleInfo))
        , auth(QorvelAuthService::Dependencies{[signedIn] {
            return signedIn ? std::optional<QorvelAuthSession>(QorvelAuthSession{QStringLiteral("token"), {}, {},
                                                                                  QStringLiteral("user-1"), {}, {}})
                            : std::nullopt;
        }})
        , trayAvailable(trayAvailable)
    {
    }

    ~Fixture()
    {
        delegate.reset();
        test::drainEvents();
    }

    AppDelegate::Dependencies dependencies()
    {
        AppDelegate::Views views{
            [this](std::function<void()> openPreferences, std::function<void()> openCreditPacks) -> QWidget * {
                this->openPreferences = std::move(openPreferences);
                this->openCreditPacks = std::move(openCreditPacks);
                auto *view = new QLabel(QStringLiteral("popover"));
                view->setFixedSize(306, 200);
                return view;
            },
            [this](std::function<void()> restartOnboarding) -> QWidget * {
                this->restartOnboarding = std::move(restartOnboarding);
                ++settingsViewsMade;
                return new QLabel(QStringLiteral("settings"));
            },
            [this](bool canCancel, std::function<void()> onComplete, std::function<void()> onCancel) -> QWidget * {
                onboardingCanCancel = canCancel;
                completeOnboarding = std::move(onComplete);
                cancelOnboarding = std::move(onCancel);
                return new QLabel(QStringLiteral("onboarding"));
            },
            [this](std::function<void()> dismiss) -> QWidget * {
                dismissLoading = std::move(dismiss);
                return new QLabel(QStringLiteral("loading"));
            },
        };
        return AppDelegate::Dependencies{
            defaults, permission, layout, secureInput, splash, time, updater, connectivity, presentation,
            emailConfirmation, bundle,
            [this]() -> QorvelCloudService & { return cloud; },
            [this]() -> QorvelAuthService & { return auth; },
            [this](QorvelCloudService &, bool force) { synchronizations << force; },
            [this](const QUrl &url) {
                offeredCallbacks << url;
                return presenterAccepts;
            },
            [this](const QString &scheme, std::function<void(std::optional<QString>)> completion) {
                registeredSchemes << scheme;
                completion(std::nullopt);
            },
            [this]() -> std::unique_ptr<StatusItem> {
                auto item = std::make_unique<FakeStatusItem>(trayAvailable);
                statusItem = item.get();
                return item;
            },
            [this](QorvelCloudService &cloudService, std::function<void(CorrectionStatus)> onStatusChange) {
                ++servicesMade;
                return std::make_unique<GlobalCorrectionService>(
                    cloudService, nullptr, nullptr, std::move(onStatusChange),
                    GlobalCorrectionService::Dependencies{
                        keys, activity, permission, defaults, time, time, toast, announcer, layout, secureInput,
                        shortcutCapture, [](QorvelDiagnosticEvent, const std::optional<QUuid> &,
                           const std::optional<QorvelDiagnosticDetails> &) {},
                        [](const QString &, const QString &, const QList<CloudCorrectionModel> &,
                           CorrectionWritingMode) {},
                        [](const RunningApplication &) {}, [] { return std::optional<QString>(); }, {}});
            },
            [this](QorvelDiagnosticEvent event, const std::optional<QorvelDiagnosticDetails> &details) {
                records << qMakePair(event, details);
            },
            [this] { return configurationOf(channel); },
            std::move(views),
        };
    }

    // Launches up to the splash's close; `finishSplash` lets the splash hand over too.
    void launch(bool finishSplash = true)
    {
        delegate = std::make_unique<AppDelegate>(dependencies());
        delegate->applicationWillFinishLaunching(nullptr);
        delegate->applicationDidFinishLaunching();
        test::drainEvents();
        if (finishSplash) {
            splashShowedReady = splash.finish();
            test::drainEvents();
        }
    }

    bool isMonitoring() const { return delegate->correctionService() && delegate->correctionService()->isMonitoring(); }
    void write(const std::function<void()> &change)
    {
        change();
        test::drainEvents();
    }

    test::VirtualTime time;
    UserDefaults defaults;
    test::FakeInputPermission permission{true};
    test::FakeKeyboardLayout layout;
    test::FakeSecureInput secureInput;
    CorrectionShortcutCapture shortcutCapture;
    test::FakeKeyEventSource keys;
    test::FakeApplicationActivity activity;
    test::FakeAnnouncer announcer;
    SilentToast toast;
    FakeSplash splash;
    MainBundle emptyBundle;
    QorvelUpdater updater{QorvelUpdater::Collaborators{configurationOf(QStringLiteral("test")), &emptyBundle, &defaults,
                                                       {}, nullptr, nullptr, &time, {}}};
    test::FakeReachability reachability;
    ConnectivityService connectivity{reachability};
    CreditPurchasePresentation presentation;
    QorvelEmailConfirmationNotification emailConfirmation;
    MainBundle bundle;
    QorvelCloudService cloud;
    QorvelAuthService auth;
    bool trayAvailable;
    QString channel = QStringLiteral("production");

    std::unique_ptr<AppDelegate> delegate;
    FakeStatusItem *statusItem = nullptr;
    QList<bool> synchronizations;
    QList<QUrl> offeredCallbacks;
    bool presenterAccepts = false;
    QStringList registeredSchemes;
    int servicesMade = 0;
    int settingsViewsMade = 0;
    QList<QPair<QorvelDiagnosticEvent, std::optional<QorvelDiagnosticDetails>>> records;
    bool splashShowedReady = false;
    bool onboardingCanCancel = false;
    std::function<void()> openPreferences, openCreditPacks, restartOnboarding, completeOnboarding, cancelOnboarding,
        dismissLoading;
};

} // namespace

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
        QTest::newRow("signed in, no permission")
            << true << true << false << true << "loading" << false << QList<bool>{false, false} << false;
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

    void permissionGrantedLaterStartsMonitoringOnActivation()
    {
        Fixture f;
        f.defaults.setInteger(completedKey, 1);
        f.permission.setGranted(false);
        f.launch();
        QVERIFY(!f.delegate->correctionService());
        f.permission.setGranted(true);
        QVERIFY(!f.delegate->correctionService());
        f.delegate->applicationDidBecomeActive();
        QVERIFY(f.isMonitoring());
        // Losing it stops monitoring at the next preference change.
        f.permission.setGranted(false);
        f.write([&] { f.defaults.setBool(QStringLiteral("unrelated"), true); });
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

    void withoutTrayTheStatusAndPopoverStayAway()
    {
        Fixture f(false, false);
        f.defaults.setInteger(completedKey, 1);
        f.launch();
        const int imagesBefore = f.statusItem->images.size();
        f.delegate->updateStatusIcon(CorrectionStatus::success);
        QCOMPARE(f.statusItem->images.size(), imagesBefore);
        QCOMPARE(f.time.pendingSleepers(), 0);
        f.statusItem->click();
        QVERIFY(!f.delegate->popover()->isShown());
        // Opening the application again leads to settings.
        QVERIFY(f.delegate->applicationShouldHandleReopen());
        test::drainEvents();
        QVERIFY(f.delegate->settingsWindow());
        QVERIFY(f.delegate->settingsWindow()->isVisible());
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

QTEST_MAIN(AppDelegateTest)
#include "tst_app_delegate.moc"
