#pragma once

// The application delegate over fake services, a fake splash and tray icon: what its suites share.
#include "FakeAnnouncer.h"
#include "FakeApplicationActivity.h"
#include "FakeInputPermission.h"
#include "FakeKeyEventSource.h"
#include "FakeKeyboardLayout.h"
#include "FakeReachability.h"
#include "FakeSecureInput.h"
#include "SilentToast.h"
#include "VirtualTime.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/UserDefaults.h"
#include "correction/engine/GlobalCorrectionService.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelUpdater.h"
#include "checkout/CreditPurchasePresentation.h"
#include "shell/AppDelegate.h"
#include "shell/MenuBarPopover.h"
#include "shell/StartupSplash.h"
#include "shell/StatusIconPresentation.h"
#include "shell/StatusItem.h"
#include "fakes/InertCloud.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qorvel;

namespace qorvel::test {

inline const QString completedKey = QStringLiteral("qorvelOnboardingCompletedVersion");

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

inline QorvelRuntimeConfiguration configurationOf(const QString &channel)
{
    QorvelRuntimeConfiguration configuration;
    configuration.bundleIdentifier = QStringLiteral("com.qorvel.app");
    configuration.buildChannel = channel;
    return configuration;
}

inline QVariantMap urlTypes(const QVariant &schemes)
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
                           CorrectionWritingMode, const QUuid &) { return false; },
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
    QorvelCloudService cloud{test::inertCloudDependencies()};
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

} // namespace qorvel::test
