#include "Artefacts.h"
#include "FakeUpdateFeed.h"
#include "OnboardingTestSupport.h"
#include "FakeApplicationEventMonitor.h"
#include "VirtualTime.h"

#include "accounts/QorvelAuthService.h"
#include "capture/InputPermissionCoordinator.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/Preferences.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingAccountCard.h"
#include "onboarding/OnboardingComponents.h"
#include "onboarding/OnboardingShortcutDemoController.h"
#include "onboarding/OnboardingView.h"
#include "onboarding/SelectionExerciseTextView.h"
#include "ui/QorvelPalette.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

using Fixture = OnboardingViewFixture;

QPushButton *button(QWidget *root, const char *name)
{
    return root->findChild<QPushButton *>(QLatin1String(name));
}

QString text(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

ApplicationEvent keyDown(uint16_t code)
{
    ApplicationEvent event;
    event.key = {KeyEventType::keyDown, code, 0, false, {}};
    return event;
}

} // namespace

class OnboardingPagesTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void walkThroughEveryStep()
    {
        Fixture f(true);
        f.defaults.setString(QString(Preferences::correctionTriggerPreference.key),
                             QStringLiteral(R"({"kind":"keyDown","keyCode":97,"title":"F6"})"));
        auto view = f.view();
        view->resize(780, 620);
        view->show();
        OnboardingPages *pages = view->pages();
        QPushButton *forward = button(view.get(), "onboardingForwardButton");
        QVERIFY(!button(view.get(), "onboardingCloseButton"));
        QVERIFY(!button(view.get(), "onboardingBackButton")->isVisibleTo(view.get()));

        // Permissions: blocked until granted, and seen on return to the application.
        pages->goForward();
        QCOMPARE(pages->step(), OnboardingStep(OnboardingStep::permissions));
        QVERIFY(!forward->isEnabled());
        QCOMPARE(button(view.get(), "permissionActionButton")->text(), QStringLiteral("Allow"));
        f.permission.setGranted(true);
        pages->inputPermissions().refresh();
        QVERIFY(forward->isEnabled());

        // Account: signed in, the connected summary with the balance.
        pages->goForward();
        f.cloud.setAccount(QorvelCloudAccount{7.5, 0, 7.5});
        QCOMPARE(text(view.get(), "connectedEmail"), QStringLiteral("ana@example.com"));
        QCOMPARE(text(view.get(), "balanceLine"), QStringLiteral("Available credits: 7.50"));
        QVERIFY(forward->isEnabled());

        pages->goForward();
        QCOMPARE(forward->text(), QStringLiteral("Skip for now"));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("onboardingPage_3"))->findChild<QLabel *>(QStringLiteral("headingSymbol")));
        f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
        QCOMPARE(forward->text(), QStringLiteral("Continue"));
        f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), false);

        // The practice steps unlock on success and lock again on return.
        pages->goForward();
        QVERIFY(!forward->isEnabled());
        QCOMPARE(f.events.installed(), 1);
        QVERIFY(f.events.deliver(keyDown(97)));
        QVERIFY(forward->isEnabled());
        QCOMPARE(view->findChild<OnboardingSamplePanel *>(QStringLiteral("afterPanel"))->title(),
                 QStringLiteral("CORRECTED"));
        pages->goBack();
        QCOMPARE(f.events.installed(), 0);
        pages->goForward();
        QVERIFY(!forward->isEnabled());
        QVERIFY(f.events.deliver(keyDown(97)));

        pages->goForward();
        QVERIFY(!forward->isEnabled());
        auto *field = view->findChild<SelectionExerciseTextView *>();
        const qsizetype at = pages->shortcutDemo().selectionText().indexOf(QStringLiteral("leving"));
        field->update(field->toPlainText(), {0, 0});
        QTextCursor cursor = field->textCursor();
        cursor.setPosition(int(at));
        cursor.setPosition(int(at + 29), QTextCursor::KeepAnchor);
        field->setTextCursor(cursor);
        drainEvents();
        QCoreApplication::processEvents();
        QVERIFY(f.events.deliver(keyDown(97)));
        QVERIFY(forward->isEnabled());
        QCOMPARE(field->toPlainText(),
                 QStringLiteral("Qorvel corrects only the text you select, leaving everything else untouched."));
        QCOMPARE(field->selection(), (OnboardingSelectionExercise::TextRange{at, 33}));

        pages->goForward();
        pages->goForward();
        QCOMPARE(forward->text(), QStringLiteral("Finish Onboarding"));
        QCOMPARE(forward->width(), 180);
        QCOMPARE(text(view.get(), "readyClosing"),
                 QStringLiteral("Qorvel now lives in your panel's status area. You can replay this onboarding from "
                                "Settings at any time."));
        QVERIFY(!view->findChild<QWidget *>(QStringLiteral("updatePreferences")));
        QCOMPARE(f.completed, 0);
        forward->click();
        QCOMPARE(f.completed, 1);
    }

    // With updates configured, the last step offers the automatic check; nothing offers to install,
    // since updating here only checks and opens the release page.
    void readyStepOffersOnlyTheUpdateCheck()
    {
        // Outlive the fixture's updater, which is made from them.
        static const MainBundle bundle(QVariantMap{
            {QStringLiteral("CFBundleVersion"), QStringLiteral("10")},
            {QStringLiteral("SUFeedURL"), QStringLiteral("https://updates.qorvel.example/appcast.xml")},
            {QStringLiteral("SUPublicEDKey"), QStringLiteral("y8aMCAqEuSP+fwLx6viX4Wb6fYTBd1pTB/UAwocGTmE=")}});
        static const FakeWallClock wall;
        Fixture f;
        f.updater = std::make_unique<QorvelUpdater>(QorvelUpdater::Collaborators{
            QorvelRuntimeConfiguration{.bundleIdentifier = QStringLiteral("com.qorvel.app"),
                                       .buildChannel = QStringLiteral("production")},
            &bundle, &f.defaults, [](const QUrl &, const QString &) { return std::make_shared<FakeUpdateFeed>(); },
            nullptr, &wall, &f.time, {}});
        QVERIFY(f.updater->isConfigured());
        auto view = f.view();
        view->show();
        for (int i = 0; i < 7; ++i)
            view->pages()->goForward();
        auto *check = view->findChild<QCheckBox *>(QStringLiteral("checkUpdatesToggle"));
        QVERIFY(check && check->isVisibleTo(view.get()));
        QVERIFY(check->isChecked());
        QVERIFY(!view->findChild<QCheckBox *>(QStringLiteral("installUpdatesToggle")));
        check->click();
        button(view.get(), "onboardingForwardButton")->click();
        QCOMPARE(f.completed, 1);
        QVERIFY(!f.updater->automaticallyChecksForUpdates());
        QVERIFY(!f.updater->automaticallyDownloadsUpdates());
    }

    // What each build shows on the account and privacy steps.
    void buildVariants_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("prototype");
        QTest::addColumn<QString>("privacyNotice");
        QTest::newRow("production") << "production" << "" << false << QString();
        QTest::newRow("test channel") << "test" << "" << false << QString();
        QTest::newRow("test backend, supabase")
            << "vps" << "supabase" << false
            << "Private QorvelVPS test: corrections use your selected provider, Groq or Crusoe. Encrypted results can "
               "be replayed for 24 hours.";
        QTest::newRow("test backend, own sign-in")
            << "vps" << "keycloak" << true
            << "Private QorvelVPS test: corrections run on Groq. Encrypted results can be replayed for 24 hours.";
    }
    void buildVariants()
    {
        QFETCH(QString, channel);
        QFETCH(QString, backend);
        QFETCH(bool, prototype);
        QFETCH(QString, privacyNotice);
        for (bool signedIn : {false, true}) {
            Fixture f(signedIn);
            f.configuration.buildChannel = channel;
            f.configuration.vpsAuthBackend = backend;
            auto view = f.view();
            view->show();
            view->pages()->goForward();
            view->pages()->goForward();
            QWidget *page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_2"));
            if (signedIn) {
                QCOMPARE(page->findChild<QWidget *>(QStringLiteral("sessionCheckGroup")) != nullptr, prototype);
                QCOMPARE(page->findChild<QWidget *>(QStringLiteral("creditExplanation")) != nullptr, !prototype);
                if (prototype)
                    QCOMPARE(text(page, "vpsStatusLine"),
                             QStringLiteral("QorvelVPS authentication is ready. Corrections and credits are not connected yet."));
                continue;
            }
            QCOMPARE(button(page, "signInToVPSButton") != nullptr, prototype);
            QCOMPARE(button(page, "continueWithGoogleButton") != nullptr, !prototype);
            QCOMPARE(text(page, "accountHint").isEmpty(), prototype);
            for (int i = 0; i < 4; ++i)
                view->pages()->goForward();
            page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_6"));
            QCOMPARE(text(page, "privacyBuildNotice"), privacyNotice);
            QCOMPARE(page->findChildren<QLabel *>(QStringLiteral("privacyPill")).size(), privacyNotice.isEmpty() ? 3 : 0);
            QCOMPARE(page->findChild<QLabel *>(QStringLiteral("crusoeBadge")) != nullptr, privacyNotice.isEmpty());
            const auto details = page->findChildren<QLabel *>(QStringLiteral("privacyRowDetail"));
            QCOMPARE(details.size(), 3);
            QCOMPARE(details[1]->text().contains(QStringLiteral("Crusoe")), channel != QStringLiteral("vps"));
        }
    }

    void permissionRow()
    {
        Fixture f;
        auto view = f.view();
        view->show();
        view->pages()->goForward();
        QWidget *page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_1"));
        QPushButton *action = button(page, "permissionActionButton");
        QCOMPARE(action->text(), QStringLiteral("Allow"));
        action->click();
        QCOMPARE(f.permission.requests, 1);
        QCOMPARE(action->text(), QStringLiteral("Open Settings"));
        action->click();
        QCOMPARE(f.permission.settingsOpened, 1);
        QVERIFY(!button(view.get(), "onboardingForwardButton")->isEnabled());
        QLabel *restartNote = page->findChild<QLabel *>(QStringLiteral("permissionRestartNote"));
        QVERIFY(!restartNote->isVisibleTo(page));
        // Granted elsewhere, seen when the application is active again: browsers already open must restart.
        f.permission.setGranted(true);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(restartNote->isVisibleTo(page));
        QVERIFY(restartNote->text().contains(QStringLiteral("Chromium")));
        QVERIFY(!action->isVisibleTo(page));
        QCOMPARE(text(page, "permissionGrantedBadge"), QStringLiteral("Granted"));
        QVERIFY(button(view.get(), "onboardingForwardButton")->isEnabled());
    }

    // Where no button can grant the permission (here a Wayland session), the row says why and offers
    // none; the reason goes once the permission is there.
    void permissionRowSaysWhyItIsMissing()
    {
        Fixture f;
        f.permission.currentBlocker = InputPermissionBlocker::waylandSession;
        auto view = f.view();
        view->show();
        view->pages()->goForward();
        QWidget *page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_1"));
        QVERIFY(text(page, "permissionReason").contains(QStringLiteral("Xorg session")));
        QVERIFY(!button(page, "permissionActionButton")->isVisibleTo(page));
        QVERIFY(!button(view.get(), "onboardingForwardButton")->isEnabled());
        QVERIFY(button(view.get(), "onboardingQuitButton")->isVisibleTo(view.get()));

        f.permission.currentBlocker = InputPermissionBlocker::accessibilityDisabled;
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QVERIFY(text(page, "permissionReason").contains(QStringLiteral("Allow")));
        QCOMPARE(button(page, "permissionActionButton")->text(), QStringLiteral("Allow"));
        f.permission.setGranted(true);
        Q_EMIT qApp->applicationStateChanged(Qt::ApplicationActive);
        QCOMPARE(text(page, "permissionReason"), QString());
        QVERIFY(button(view.get(), "onboardingForwardButton")->isEnabled());
    }

    // The modes step borrows the settings window's controls: here they take the dark window's look,
    // and the chosen mode's segment stands out from the other.
    void modesStepControlsMatchTheDarkWindow()
    {
        Fixture f;
        auto view = f.view();
        view->resize(780, 620);
        view->show();
        for (int i = 0; i < 3; ++i)
            view->pages()->goForward();
        QWidget *page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_3"));
        const auto lightness = [](const QColor &color) { return color.lightnessF(); };
        QVERIFY(lightness(page->findChild<QLabel *>(QStringLiteral("correctionModeHeading"))
                              ->palette().color(QPalette::WindowText)) > 0.8);
        QVERIFY(lightness(page->findChild<QWidget *>(QStringLiteral("oneKeyToggle"))->palette().color(QPalette::Base))
                < 0.3);
        const auto ground = [](QWidget *segment) {
            return segment->grab().toImage().pixelColor(4, segment->height() / 2);
        };
        QWidget *chosen = page->findChild<QWidget *>(QStringLiteral("segment_proofread"));
        QWidget *other = page->findChild<QWidget *>(QStringLiteral("segment_contextual"));
        QVERIFY(lightness(ground(other)) < 0.4);
        QVERIFY2(QorvelPalette::contrast(ground(chosen), ground(other)) > 1.5, qPrintable(ground(chosen).name()));
    }

    void balanceFailureOffersRetry()
    {
        Fixture f(true);
        auto view = f.view();
        view->show();
        view->pages()->goForward();
        view->pages()->goForward();
        drainEvents();
        f.cloud.setAccount(std::nullopt);
        f.cloud.setLoadingError(QStringLiteral("Qorvel could not refresh your balance."));
        QWidget *page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_2"));
        QCOMPARE(text(page, "balanceError"), QStringLiteral("Qorvel could not refresh your balance."));
        QVERIFY(button(page, "balanceRetryButton")->isVisibleTo(page));
        f.cloud.setAccount(QorvelCloudAccount{0, 0, 0});
        QCOMPARE(text(page, "balanceLine"), QStringLiteral("Available credits: 0.00"));
        QVERIFY(!button(page, "balanceRetryButton")->isVisibleTo(page));
    }

    void holdOptionOnThePracticePages()
    {
        Fixture f;
        f.defaults.setBool(QString(Preferences::experimentalHoldAndDoubleTap.key), true);
        auto view = f.view();
        view->show();
        for (int i = 0; i < 4; ++i)
            view->pages()->goForward();
        QWidget *page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_4"));
        QCOMPARE(text(page, "holdOrDoubleTapText"), QStringLiteral("Hold or double-tap"));
        QVERIFY(!page->findChild<QWidget *>(QStringLiteral("activationPicker"))->isVisibleTo(page));
        QCOMPARE(text(page, "triggerCapsule"), QStringLiteral("Choose a key"));
        QCOMPARE(button(page, "triggerKeyButton")->text(), QStringLiteral("Choose key"));
        view->pages()->goForward();
        page = view->findChild<QWidget *>(QStringLiteral("onboardingPage_5"));
        QVERIFY(text(page, "mainShortcutSummary").startsWith(QStringLiteral("Hold or double-tap \u00B7 ")));
        QVERIFY(text(page, "instructionTrigger").startsWith(QStringLiteral("2. Hold or double-tap your key.")));
    }

    // The first run cannot be cancelled, yet it can always be left: its header quits the application.
    void closeOnlyWhenCancellable()
    {
        Fixture f;
        auto firstRun = f.view(false);
        firstRun->show();
        QTest::keyClick(firstRun.get(), Qt::Key_Escape);
        QCOMPARE(f.cancelled, 0);
        QVERIFY(!button(firstRun.get(), "onboardingCloseButton"));
        button(firstRun.get(), "onboardingQuitButton")->click();
        QCOMPARE(f.quits, 1);
        QCOMPARE(f.cancelled, 0);
        auto fromSettings = f.view(true);
        fromSettings->show();
        QApplication::setActiveWindow(fromSettings.get());
        button(fromSettings.get(), "onboardingCloseButton")->click();
        QCOMPARE(f.cancelled, 1);
    }

    void compactBelow520()
    {
        Fixture f;
        auto view = f.view();
        view->resize(700, 519);
        view->show();
        QVERIFY(view->pages()->isCompact());
        view->resize(700, 520);
        QVERIFY(!view->pages()->isCompact());
    }

    // The cooldown runs on the uptime clock alone: nothing a calendar clock does can hold it.
    void resendCooldown()
    {
        VirtualTime time;
        ResendCooldown cooldown(time, time);
        bool requestFinished = false;
        auto request = [&]() -> QCoro::Task<void> {
            co_await time.sleep(3);
            requestFinished = true;
        };
        QVERIFY(cooldown.canResendNow());
        cooldown.begin(request);
        QVERIFY(!cooldown.canResendNow());
        time.advance(3);
        drainEvents();
        QVERIFY(requestFinished);
        time.advance(24.9);
        drainEvents();
        QVERIFY(!cooldown.canResendNow());
        // The deadline (25 s after the press) has passed but the wait after the request has not.
        QSignalSpy changed(&cooldown, &ResendCooldown::changed);
        time.advance(0.2);
        drainEvents();
        QVERIFY(cooldown.canResendNow());
        QCOMPARE(changed.count(), 1);
    }

    void accountCardResendTitle()
    {
        Fixture f;
        QString email = QStringLiteral("ana@example.com"), password;
        OnboardingAuthMode mode = OnboardingAuthMode::createAccount;
        OnboardingAccountCard card(false, *f.auth, false,
                                   {[&] { return mode; }, [&](OnboardingAuthMode m) { mode = m; }, [&] { return email; },
                                    [&](QString e) { email = e; }, [&] { return password; },
                                    [&](QString p) { password = p; }, [](bool) {}, [] {}},
                                   f.time, f.time, nullptr);
        QCOMPARE(button(&card, "accountSubmitButton")->text(), QStringLiteral("Create account"));
        QVERIFY(!button(&card, "accountSubmitButton")->isEnabled());
        QCOMPARE(text(&card, "accountHint"), QStringLiteral("Passwords must contain between 8 and 128 characters."));
        QCOMPARE(button(&card, "resendConfirmationButton")->text(), QStringLiteral("Resend email"));
    }

    void screenshots_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("regular") << QSize(780, 620);
        QTest::newRow("compact") << QSize(700, 500);
    }
    void screenshots()
    {
        QFETCH(QSize, size);
        for (bool signedIn : {false, true}) {
            Fixture f(signedIn);
            f.cloud.setAccount(QorvelCloudAccount{12.5, 0, 12.5});
            auto view = f.view(true);
            view->resize(size);
            view->show();
            QCoreApplication::processEvents();
            const QString suffix = size.height() < 520 ? QStringLiteral("compact") : QStringLiteral("regular");
            for (OnboardingStep step : OnboardingStep::allCases()) {
                if (signedIn && step != OnboardingStep::account) {
                    view->pages()->goForward();
                    continue;
                }
                QCoreApplication::processEvents();
                saveScreenshot(view.get(), QStringLiteral("onboarding-%1-%2-%3")
                                               .arg(step.rawValue())
                                               .arg(signedIn ? QStringLiteral("connected") : QStringLiteral("step"))
                                               .arg(suffix));
                view->pages()->goForward();
            }
        }
    }
};

QTEST_MAIN(OnboardingPagesTest)
#include "tst_onboarding_pages.moc"
