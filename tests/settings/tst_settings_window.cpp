#include "SettingsTestSupport.h"

#include "Artefacts.h"
#include "FakeReachability.h"
#include "FakeUpdateFeed.h"
#include "FakeUrlOpener.h"

#include "FakeSecretStore.h"
#include "server/LocalQorvelService.h"
#include "accounts/AccountsTestSupport.h"

#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "foundation/QtHttpTransport.h"

#include "cloud/ConnectivityService.h"
#include "correction/history/QorvelCorrectionHistory.h"
#include "platform/Aead.h"
#include "platform/SecureRandom.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelUpdater.h"
#include "model/KeyboardPreferenceKeys.h"
#include "checkout/CreditPurchasePresentation.h"
#include "settings/CorrectionLanguageSettings.h"
#include "settings/MenuBarView.h"
#include "checkout/QorvelPaymentService.h"
#include "settings/SettingsAccountSection.h"
#include "settings/SettingsView.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include "settings/CorrectionHistoryView.h"
#include <QScrollBar>
#include <QScrollArea>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QCoroTask>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorvel;
using namespace qorvel::test;
using qorvel::server::LocalQorvelService;

namespace {

QStringList tabTitles(const SettingsView &view)
{
    QStringList titles;
    for (int i = 0; i < view.tabs()->count(); ++i)
        titles.append(view.tabs()->tabText(i));
    return titles;
}

} // namespace

class SettingsWindowTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void performancesTabOnlyInTestBackendBuilds_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QStringList>("tabs");
        QTest::newRow("production") << "production" << QStringList{"General", "History", "About"};
        QTest::newRow("test") << "test" << QStringList{"General", "History", "About"};
        QTest::newRow("test backend") << "vps" << QStringList{"General", "History", "Performances", "About"};
    }

    void performancesTabOnlyInTestBackendBuilds()
    {
        QFETCH(QString, channel);
        SettingsFixture f;
        f.configuration.buildChannel = channel;
        Window w(f);
        QTEST(tabTitles(w.open()), "tabs");
    }

    void openingSignedInSynchronisesTwice()
    {
        SettingsFixture f;
        Window w(f, QStringLiteral("ada@example.com"));
        w.open();
        // The display handler's unforced one, then the session handler's forced one.
        QCOMPARE(f.synchronizations, (QList<bool>{false, true}));
        QCOMPARE(f.accountRefreshes, 0);
        QCOMPARE(w.find<QLineEdit>(QStringLiteral("emailField"))->text(), QStringLiteral("ada@example.com"));
    }

    void openingSignedOutRefreshesTheAccountAndCollapsesThePacks()
    {
        SettingsFixture f;
        Window w(f);
        w.presentation.show();
        w.open();
        QCOMPARE(f.synchronizations, (QList<bool>{false}));
        QCOMPARE(f.accountRefreshes, 1);
        QVERIFY(!w.presentation.isExpanded());
        QVERIFY(!w.find<QPushButton>(QStringLiteral("topUpButton"))->isEnabled());
        QCOMPARE(w.find<QLabel>(QStringLiteral("balanceText"))->text(), QStringLiteral("Sign-in required"));
        // Signed out, the danger zone shows nothing at all.
        QVERIFY(!w.find(QStringLiteral("accountDeletionSection"))->isVisible());
    }

    void selectedTabFollowsThePresentation()
    {
        SettingsFixture f;
        Window w(f, QStringLiteral("ada@example.com"));
        SettingsView &view = w.open();
        view.tabs()->setCurrentWidget(view.tab(QorvelSettingsTab::about));
        QCOMPARE(w.presentation.selectedSettingsTab(), QorvelSettingsTab::about);
        w.presentation.show();
        QCOMPARE(view.tabs()->currentWidget(), view.tab(QorvelSettingsTab::general));
        QVERIFY(w.find(QStringLiteral("creditPacksHost"))->isVisible());
        QCOMPARE(w.find<QPushButton>(QStringLiteral("topUpButton"))->text(), QStringLiteral("Hide packs"));
        // Closing the window collapses them.
        view.hide();
        QVERIFY(!w.presentation.isExpanded());
    }

    // The popover's balance asks for the packs; the window shows them wherever it was scrolled to,
    // also when it was open with the packs expanded already.
    void creditPacksComeIntoView()
    {
        SettingsFixture f;
        Window w(f, QStringLiteral("ada@example.com"));
        w.cloud.setAccount(QorvelCloudAccount{7.5, 0, 7.5});
        SettingsView &view = w.open();
        view.resize(620, 560);
        auto *scroll = w.find<QScrollArea>(QStringLiteral("generalTab"));
        const auto packsInView = [&] {
            auto *packs = w.find(QStringLiteral("creditPurchaseView"));
            if (!packs || !packs->isVisible())
                return false;
            const QRect area(packs->mapTo(scroll->viewport(), QPoint()), packs->size());
            return scroll->viewport()->rect().contains(area);
        };
        for (int showing = 0; showing < 2; ++showing) {
            QTRY_VERIFY(scroll->verticalScrollBar()->maximum() > 0);
            scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
            view.tabs()->setCurrentWidget(view.tab(QorvelSettingsTab::about));
            QTRY_VERIFY(!packsInView());
            w.presentation.show();
            QCOMPARE(view.tabs()->currentWidget(), view.tab(QorvelSettingsTab::general));
            QTRY_VERIFY(packsInView());
        }
    }

    void oneKeyOptionHidesTheSecondShortcut()
    {
        SettingsFixture f;
        Window w(f);
        w.open();
        auto *second = w.find(QStringLiteral("optionalShortcutSettings"));
        QVERIFY(second->isVisible());
        w.find<QCheckBox>(QStringLiteral("oneKeyToggle"))->click();
        QCOMPARE(f.defaults.boolValue(QString(KeyboardPreferenceKeys::experimentalHoldAndDoubleTap)), true);
        QVERIFY(!second->isVisible());
        w.find<QCheckBox>(QStringLiteral("oneKeyToggle"))->click();
        QVERIFY(second->isVisible());
    }

    void previewSwitchSwapsDurationForCompactFeedback()
    {
        SettingsFixture f;
        Window w(f);
        w.open();
        QVERIFY(w.find(QStringLiteral("previewDuration"))->isVisible());
        QVERIFY(!w.find(QStringLiteral("compactFeedback"))->isVisible());
        QCOMPARE(w.find<QLabel>(QStringLiteral("previewDurationValue"))->text(), QStringLiteral("3 s"));
        w.find<QCheckBox>(QStringLiteral("showNotificationsSwitch"))->click();
        QVERIFY(!w.find(QStringLiteral("previewDuration"))->isVisible());
        QVERIFY(w.find(QStringLiteral("compactFeedback"))->isVisible());
        // Both icons off: the hint on how to reach Settings.
        QCOMPARE(w.find<QCheckBox>(QStringLiteral("showMenuBarIconSwitch"))->text(),
                 QStringLiteral("Show icon in the panel's status area"));
        QVERIFY(!w.find(QStringLiteral("iconsHiddenHint"))->isVisible());
        w.find<QCheckBox>(QStringLiteral("showMenuBarIconSwitch"))->click();
        QVERIFY(w.find(QStringLiteral("iconsHiddenHint"))->isVisible());
    }

    // What a screen reader says: the slider's value in words beside its unchanging hint, and names
    // without the glyphs that decorate them.
    void screenReaderNames()
    {
        SettingsFixture f;
        Window w(f);
        w.open();
        QAccessibleInterface *slider
            = QAccessible::queryAccessibleInterface(w.find(QStringLiteral("previewDurationSlider")));
        const QString hint = QStringLiteral("Controls how long the correction preview remains visible");
        QCOMPARE(slider->text(QAccessible::Name), QStringLiteral("Preview duration"));
        QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("3 seconds"));
        QCOMPARE(slider->text(QAccessible::Description), hint);
        f.defaults.setDouble(QStringLiteral("correctionPreviewDuration"), 12);
        QCOMPARE(slider->text(QAccessible::Value), QStringLiteral("12 seconds"));
        QCOMPARE(slider->text(QAccessible::Description), hint);
        QCOMPARE(slider->valueInterface()->currentValue().toInt(), 12);

        const auto name = [&w](const char *objectName) {
            return QAccessible::queryAccessibleInterface(w.find(QLatin1String(objectName)))->text(QAccessible::Name);
        };
        QCOMPARE(name("restartOnboardingButton"), QStringLiteral("Run onboarding again"));
        QCOMPARE(name("updateBannerSymbol"), QString());
    }

    void tabAndClickDriveFocusRings()
    {
        SettingsFixture f;
        Window w(f);
        SettingsView &view = w.open();
        QVERIFY(!view.isKeyboardFocusVisible());
        QVERIFY(!f.events.keyDown(48, QStringLiteral("\t"))); // passed on
        QVERIFY(view.isKeyboardFocusVisible());
        f.events.mouseDown();
        QVERIFY(!view.isKeyboardFocusVisible());
        f.events.keyDown(48, QStringLiteral("\t"));
        f.events.keyDown(53, QStringLiteral("\x1b"));
        QVERIFY(!view.isKeyboardFocusVisible());
        // Reopening never installs a second monitor.
        view.hide();
        QCOMPARE(f.events.installed(), 0);
        view.show();
        QCOMPARE(f.events.installed(), 1);
    }

    void exportIntoAReadOnlyFolderShowsThePermissionSentence()
    {
        QTemporaryDir dir;
        FakeWallClock clock;
        QorvelDiagnostics diagnostics(
            [&] {
                return QorvelDiagnosticLogStore(dir.filePath(QStringLiteral("log")), QStringLiteral("1.0"),
                                                QStringLiteral("1"), {6, 1, 0});
            },
            clock, QStringLiteral("test.diagnostics"));
        const QString folder = dir.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(folder));
        ::chmod(QFile::encodeName(folder).constData(), 0500);

        SettingsFixture f;
        f.exporter = [&](const QString &path) -> std::optional<UserFacingErrorCatalog::DiagnosticsFailure> {
            // Root writes into read-only folders: there the file system's refusal is played.
            if (::geteuid() == 0 && path.startsWith(folder))
                return UserFacingErrorCatalog::DiagnosticsFailure::notWritable;
            return diagnostics.exportTo(path);
        };
        f.chosenExportPath = folder + QStringLiteral("/logs.txt");
        Window w(f);
        w.open();
        auto *exportButton = w.find<QPushButton>(QStringLiteral("exportLogsButton"));
        exportButton->click();
        auto *message = w.find<QLabel>(QStringLiteral("diagnosticsExportMessage"));
        QCOMPARE(message->text(), QStringLiteral("Logs could not be saved in this folder. Choose another location."));
        QCOMPARE(f.recorded, (QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::diagnosticsExportRequested,
                                                           QorvelDiagnosticEvent::diagnosticsExportFailed}));
        // A dismissed dialog keeps the last message; a good folder replaces it.
        f.chosenExportPath.reset();
        exportButton->click();
        QCOMPARE(message->text(), QStringLiteral("Logs could not be saved in this folder. Choose another location."));
        f.chosenExportPath = dir.filePath(QStringLiteral("logs.txt"));
        exportButton->click();
        QCOMPARE(message->text(), QStringLiteral("Logs exported successfully."));
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("logs.txt"))));
        ::chmod(QFile::encodeName(folder).constData(), 0700);
    }

    void aboutTabInTestAndProductionBuilds()
    {
        SettingsFixture f;
        f.configuration.buildChannel = QStringLiteral("test");
        Window test(f);
        test.open();
        QVERIFY(!test.find(QStringLiteral("updatesDisabledNote"))->isHidden());
        QVERIFY(test.find(QStringLiteral("updateControls"))->isHidden());

        SettingsFixture g;
        Window production(g);
        production.open();
        // No feed in the bundle: every update control is disabled and says why.
        QVERIFY(!production.find(QStringLiteral("updatesNotConfigured"))->isHidden());
        QVERIFY(production.find(QStringLiteral("updatesDisabledNote"))->isHidden());
        QVERIFY(!production.find<QPushButton>(QStringLiteral("checkForUpdatesButton"))->isEnabled());
        QVERIFY(!production.find<QCheckBox>(QStringLiteral("automaticChecksCheckbox"))->isEnabled());
        production.find<QPushButton>(QStringLiteral("copySupportEmailButton"))->click();
        QCOMPARE(g.copied, QStringList{QStringLiteral("support@qorvel.app")});
    }

    // The explicit check always shows its result; an offered version can be opened or skipped from
    // the banner and the About tab.
    void updateBannerAndCheckResults()
    {
        SettingsFixture f;
        f.defaults.setInteger(QorvelUpdater::onboardingCompletedVersionKey, 1);
        Window w(f, std::nullopt, nullptr,
                 {{QStringLiteral("CFBundleIdentifier"), QStringLiteral("com.qorvel.app")},
                  {QStringLiteral("CFBundleDisplayName"), QStringLiteral("Qorvel")},
                  {QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0")},
                  {QStringLiteral("CFBundleVersion"), QStringLiteral("10")},
                  {QStringLiteral("SUFeedURL"), QStringLiteral("https://updates.qorvel.example/appcast.xml")},
                  {QStringLiteral("SUPublicEDKey"), QStringLiteral("y8aMCAqEuSP+fwLx6viX4Wb6fYTBd1pTB/UAwocGTmE=")}});
        w.updater.startAfterOnboarding();
        w.feed->offer(QStringLiteral("11"), QStringLiteral("1.1"));
        SettingsView &view = w.open();
        drainEvents();
        auto *banner = w.find(QStringLiteral("updateBanner"));
        QVERIFY(banner->isVisible());
        QCOMPARE(w.find<QLabel>(QStringLiteral("updateBannerText"))->text(), QStringLiteral("Qorvel 1.1 is available."));
        w.find<QPushButton>(QStringLiteral("viewUpdateButton"))->click();
        drainEvents();
        QCOMPARE(f.recorded, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::updateCheckRequested});
        QCOMPARE(w.opener.opened, QList<QUrl>{QUrl(QStringLiteral("https://qorvel.example/download"))});

        // Checking: the button waits, and the line says so instead of showing the last result.
        view.tabs()->setCurrentWidget(view.tab(QorvelSettingsTab::about));
        auto *check = w.find<QPushButton>(QStringLiteral("checkForUpdatesButton"));
        auto *result = w.find<QLabel>(QStringLiteral("updateCheckResult"));
        w.feed->setHeld(true);
        check->click();
        QCOMPARE(f.recorded, QList<QorvelDiagnosticEvent>(2, QorvelDiagnosticEvent::updateCheckRequested));
        QVERIFY(!check->isEnabled());
        QVERIFY(result->isVisible());
        QCOMPARE(result->text(), QStringLiteral("Checking for updates\u2026"));
        w.feed->release();
        drainEvents();
        QVERIFY(check->isEnabled());
        QVERIFY(result->isVisible());
        QVERIFY(!result->text().isEmpty());
        QVERIFY(result->text() != QStringLiteral("Checking for updates\u2026"));
        QVERIFY(w.find(QStringLiteral("openUpdatePageButton"))->isVisible());
        w.find<QPushButton>(QStringLiteral("skipVersionButton"))->click();
        QVERIFY(!banner->isVisible());
        QVERIFY(!w.find(QStringLiteral("openUpdatePageButton"))->isVisible());

        // Nothing newer: the check still says so.
        w.feed->offer(QStringLiteral("10"), QStringLiteral("1.0"));
        check->click();
        drainEvents();
        QVERIFY(result->isVisible());
        QVERIFY(!result->text().isEmpty());

        // Updating on Linux only checks and opens the release page: nothing offers to install.
        QVERIFY(w.find(QStringLiteral("automaticChecksCheckbox"))->isVisible());
        QVERIFY(!w.find(QStringLiteral("automaticDownloadsCheckbox")));
    }

    void accountSectionByBuild_data()
    {
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QString>("backend");
        QTest::addColumn<bool>("testBackendSignIn");
        QTest::newRow("production") << "production" << "" << false;
        QTest::newRow("test backend, own sign-in") << "vps" << "keycloak" << true;
        QTest::newRow("test backend, supabase") << "vps" << "supabase" << false;
    }

    void accountSectionByBuild()
    {
        QFETCH(QString, channel);
        QFETCH(QString, backend);
        QFETCH(bool, testBackendSignIn);
        SettingsFixture f;
        f.configuration.buildChannel = channel;
        f.configuration.vpsAuthBackend = backend;
        Window w(f);
        w.open();
        QCOMPARE(w.find(QStringLiteral("testBackendSignIn"))->isVisible(), testBackendSignIn);
        QCOMPARE(w.find(QStringLiteral("emailForm"))->isVisible(), !testBackendSignIn);
        // The test backend's own sign-in has no danger zone at all.
        QCOMPARE(w.find(QStringLiteral("accountDeletionSection")) == nullptr, testBackendSignIn);
        // An empty e-mail leaves every e-mail button off; Google stays on.
        if (!testBackendSignIn) {
            QVERIFY(w.find<QPushButton>(QStringLiteral("googleSignInButton"))->isEnabled());
            QVERIFY(!w.find<QPushButton>(QStringLiteral("signInButton"))->isEnabled());
            QVERIFY(!w.find<QPushButton>(QStringLiteral("forgotPasswordButton"))->isEnabled());
        }
    }

    // While the browser is out for a sign-in, the section offers its own Cancel.
    void cancelOfAWaitingBrowserFlow()
    {
        SettingsFixture f;
        FakeUrlOpener opener;
        QWidget returnWindow;
        QorvelOAuthPresenter presenter(QorvelOAuthPresenter::Dependencies{
            &opener, &f.time, [&] { return &returnWindow; }, [&] { return f.configuration; }});
        SettingsEnvironment environment = f.environment();
        environment.oauthPresenter = &presenter;
        QorvelAuthService auth;
        SettingsAccountSection section(auth, environment);
        section.show();
        auto *cancel = section.findChild<QPushButton *>(QStringLiteral("cancelBrowserButton"));
        QVERIFY(!cancel->isVisible());

        auto cancelled = std::make_shared<bool>(false);
        [](QorvelOAuthPresenter &p, std::shared_ptr<bool> out) -> QCoro::Task<void> {
            try {
                co_await p.authenticate(QUrl(QStringLiteral("https://accounts.example/o/auth")), QStringLiteral("qorvel"));
            } catch (const QorvelOAuthError &) {
                *out = true;
            }
        }(presenter, cancelled);
        QVERIFY(presenter.isWaiting());
        QVERIFY(cancel->isVisible());
        cancel->click();
        drainEvents();
        QVERIFY(*cancelled);
        QVERIFY(!presenter.isWaiting());
        QVERIFY(!cancel->isVisible());
    }

    void deletionSectionEnablesByTheSession()
    {
        SettingsFixture f;
        Window w(f, QStringLiteral("ada@example.com"));
        w.open();
        auto *section = w.find<SettingsAccountDeletionSection>(QStringLiteral("accountDeletionSection"));
        QVERIFY(section->isVisible());
        w.find<QPushButton>(QStringLiteral("deleteAccountButton"))->click();
        QVERIFY(section->isConfirming());
        auto *remove = w.find<QPushButton>(QStringLiteral("deletePermanentlyButton"));
        QVERIFY(!remove->isEnabled());
        w.find<QLineEdit>(QStringLiteral("deletionPasswordField"))->setText(QStringLiteral(" "));
        QVERIFY(remove->isEnabled());
        // Closing the window clears the inputs and closes the confirmation.
        w.view->hide();
        QVERIFY(!section->isConfirming());
        QCOMPARE(w.find<QLineEdit>(QStringLiteral("deletionPasswordField"))->text(), QString());
    }

    void historySwitchOffDeletesTheStoredHistory()
    {
        QTemporaryDir dir;
        SettingsFixture f;
        FakeSecretStore secrets;
        QorvelCorrectionHistory history(f.defaults, secrets, Aead::system(), SecureRandom::system(), f.wallClock,
                                        dir.filePath(QStringLiteral("history")), QStringLiteral("test.history"));
        history.append(QStringLiteral("teh cat"), QStringLiteral("the cat"), {CloudCorrectionModel::veryVeryFast},
                       CorrectionWritingMode::proofread);
        history.append(QStringLiteral("a dog"), QStringLiteral("A dog."), {CloudCorrectionModel::fast},
                       CorrectionWritingMode::contextual);
        Window w(f);
        w.historyStore = &history;
        SettingsView &view = w.open();
        view.tabs()->setCurrentWidget(view.tab(QorvelSettingsTab::history));
        QCOMPARE(view.findChildren<QWidget *>(QStringLiteral("historyRow")).size(), 2);
        auto *clear = w.find<QPushButton>(QStringLiteral("historyClearButton"));
        QVERIFY(clear->isEnabled());
        saveScreenshot(&view, QStringLiteral("settings-history-entries"));

        w.find<QCheckBox>(QStringLiteral("historyPreference"))->click();
        QVERIFY(!QFile::exists(history.historyFilePath()));
        QVERIFY(!history.isEnabled());
        QVERIFY(w.find(QStringLiteral("disabledState"))->isVisible());
        QVERIFY(!clear->isEnabled());
        // Back on: empty until new corrections come.
        w.find<QCheckBox>(QStringLiteral("historyPreference"))->click();
        QVERIFY(w.find(QStringLiteral("emptyState"))->isVisible());
    }

    // A row lays out only what its five lines show: the largest kept texts give labels of a few
    // hundred characters, however long the entry.
    void historyRowsLayOutOnlyWhatTheyShow()
    {
        QTemporaryDir dir;
        SettingsFixture f;
        FakeSecretStore secrets;
        QorvelCorrectionHistory history(f.defaults, secrets, Aead::system(), SecureRandom::system(), f.wallClock,
                                        dir.filePath(QStringLiteral("history")), QStringLiteral("test.history"));
        const QString lines = QStringLiteral("one\ntwo\nthree\nfour\nfive\nsix\nseven");
        for (int i = 0; i < 20; ++i)
            history.append(QStringLiteral("older %1").arg(i), QStringLiteral("Older %1.").arg(i),
                           {CloudCorrectionModel::fast}, CorrectionWritingMode::proofread);
        history.append(QString(5'000'000, u'a'), lines, {CloudCorrectionModel::fast}, CorrectionWritingMode::proofread);
        Window w(f);
        w.historyStore = &history;
        SettingsView &view = w.open();
        view.tabs()->setCurrentWidget(view.tab(QorvelSettingsTab::history));
        // Rows are built as the list scrolls towards them.
        const auto rows = [&] { return view.findChildren<QWidget *>(QStringLiteral("historyRow")).size(); };
        QVERIFY(rows() >= 1 && rows() <= CorrectionHistoryView::rowBatch * 2);
        auto *list = w.find<QScrollArea>(QStringLiteral("historyList"));
        for (int i = 0; i < 10 && rows() < 21; ++i) {
            list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
            QCoreApplication::processEvents();
        }
        QCOMPARE(rows(), 21);
        auto *before = view.findChildren<QLabel *>(QStringLiteral("historyOriginalText")).first();
        auto *after = view.findChildren<QLabel *>(QStringLiteral("historyCorrectedText")).first();
        QVERIFY2(before->text().size() <= 601, qPrintable(QString::number(before->text().size())));
        QVERIFY(before->text().startsWith(QStringLiteral("aaaa")) && before->text().endsWith(QChar(0x2026)));
        QCOMPARE(after->text(), QStringLiteral("one\ntwo\nthree\nfour\nfive") + QChar(0x2026));
    }

    void languageSettingsForceAndReturnToSmartDetection()
    {
        SettingsFixture f;
        CorrectionLanguageSettings view(f.defaults);
        view.show();
        auto *picker = view.findChild<QComboBox *>(QStringLiteral("forcedLanguagePicker"));
        auto *value = view.findChild<QLabel *>(QStringLiteral("correctionLanguageValue"));
        QCOMPARE(value->text(), QStringLiteral("Smart detection"));
        QCOMPARE(picker->currentText(), QStringLiteral("None"));
        // The label toggles the group like its triangle.
        QVERIFY(!view.isForceExpanded());
        QTest::mouseClick(view.findChild<QLabel *>(QStringLiteral("forceLanguageLabel")), Qt::LeftButton);
        QVERIFY(view.isForceExpanded());
        picker->setCurrentIndex(picker->findText(QStringLiteral("Russian")));
        Q_EMIT picker->activated(picker->currentIndex());
        QCOMPARE(f.defaults.string(QStringLiteral("qorvelCorrectionLanguage")), QStringLiteral("ru"));
        QCOMPARE(value->text(), QStringLiteral("Russian (forced)"));
        // A code the picker does not offer reads as smart detection and selects nothing.
        f.defaults.setString(QStringLiteral("qorvelCorrectionLanguage"), QStringLiteral("de"));
        QCOMPARE(value->text(), QStringLiteral("Smart detection"));
        QCOMPARE(picker->currentIndex(), -1);
    }

    // The account section and the danger zone against the local service: sign up, the confirmation
    // link, sign out, sign in, delete.
    void accountFlowsAgainstTheLocalService()
    {
        QTemporaryDir serviceDir;
        LocalQorvelService service{LocalQorvelService::Options{serviceDir.filePath(QStringLiteral("service"))}};
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        VirtualTime networkTime{0};
        QtHttpTransport https(networkTime, QtHttpTransport::Options{service.caCertificates()});
        AuthFixture accounts;
        accounts.network = &https;
        accounts.authURL = service.authUrl();
        accounts.make();
        QorvelEmailConfirmationNotification confirmation;

        SettingsFixture f;
        Window w(f, std::nullopt, accounts.auth.get());
        w.confirmation = &confirmation;
        w.open();
        const QString email = QStringLiteral("grace@example.com");
        const QString password = QStringLiteral("correct horse 42");
        w.find<QLineEdit>(QStringLiteral("emailField"))->setText(email);
        w.find<QLineEdit>(QStringLiteral("passwordField"))->setText(password);
        w.find<QPushButton>(QStringLiteral("createAccountButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(accounts.auth->awaitingConfirmationEmail().has_value(), 20000);
        QTRY_VERIFY(!accounts.auth->isLoading());
        QVERIFY(w.find(QStringLiteral("authNotice"))->isVisible());
        QCOMPARE(service.outbox().size(), 1);

        // The user minimises the window while reading the e-mail: the confirmation stays pending.
        w.view->showMinimized();
        QTRY_VERIFY(w.view->isMinimized());
        QVERIFY(accounts.auth->awaitingConfirmationEmail().has_value());
        w.view->showNormal();

        // The link comes back (through a second instance) and the shell posts the notification.
        QVERIFY(service.confirm(service.outbox().first().link));
        confirmation.post();
        QTRY_VERIFY_WITH_TIMEOUT(accounts.auth->isSignedIn(), 20000);
        QTRY_COMPARE(w.find<QLabel>(QStringLiteral("signedInEmail"))->text(), email);
        QVERIFY(w.find(QStringLiteral("signedInRow"))->isVisible());
        QCOMPARE(w.find<QLineEdit>(QStringLiteral("passwordField"))->text(), QString());
        QVERIFY(f.synchronizations.contains(true));

        const int refreshes = f.accountRefreshes;
        w.find<QPushButton>(QStringLiteral("signOutButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(!accounts.auth->isSignedIn(), 20000);
        QTRY_VERIFY(f.accountRefreshes > refreshes);
        QVERIFY(w.find(QStringLiteral("emailForm"))->isVisible());

        // Back in with the password, then the danger zone.
        w.find<QLineEdit>(QStringLiteral("passwordField"))->setText(password);
        w.find<QPushButton>(QStringLiteral("signInButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(accounts.auth->isSignedIn(), 20000);
        QTRY_VERIFY(!accounts.auth->isLoading());
        auto *deletePermanently = w.find<QPushButton>(QStringLiteral("deletePermanentlyButton"));
        auto *deletionPassword = w.find<QLineEdit>(QStringLiteral("deletionPasswordField"));
        w.find<QPushButton>(QStringLiteral("deleteAccountButton"))->click();
        // Disabled until a password is typed, and it looks it: not the red of an enabled one.
        QVERIFY(!deletePermanently->isEnabled());
        QVERIFY(deletePermanently->palette().color(QPalette::Disabled, QPalette::ButtonText)
                != deletePermanently->palette().color(QPalette::Active, QPalette::ButtonText));

        // A wrong password: the reason shows beside the button, in view, and the field is ready again.
        auto *scroll = w.find<QScrollArea>(QStringLiteral("generalTab"));
        const auto inView = [scroll](QWidget *widget) {
            const QRect area(widget->mapTo(scroll->viewport(), QPoint()), widget->size());
            return widget->isVisible() && scroll->viewport()->rect().contains(area);
        };
        deletionPassword->setText(QStringLiteral("not my password"));
        deletePermanently->click();
        // The fields are emptied before the service answers.
        QCOMPARE(deletionPassword->text(), QString());
        auto *outcome = w.find<QLabel>(QStringLiteral("deletionOutcome"));
        QTRY_COMPARE_WITH_TIMEOUT(outcome->text(), QStringLiteral("The current password is incorrect."), 20000);
        QVERIFY(outcome->isVisible());
        QVERIFY(outcome->mapTo(w.view.get(), QPoint()).y() > deletePermanently->mapTo(w.view.get(), QPoint()).y());
        QTRY_VERIFY(inView(outcome));
        QVERIFY(accounts.auth->isSignedIn());
        QTRY_VERIFY(deletionPassword->hasFocus());

        deletionPassword->setText(password);
        deletePermanently->click();
        QTRY_VERIFY_WITH_TIMEOUT(!accounts.auth->isSignedIn(), 20000);
        QVERIFY(!w.find(QStringLiteral("accountDeletionSection"))->isVisible());
        // The section went with the account: the service's sentence is brought into view above.
        auto *notice = w.find<QLabel>(QStringLiteral("authNotice"));
        QCOMPARE(notice->text(), QStringLiteral("Your Qorvel account and cloud credits were permanently deleted."));
        QTRY_VERIFY(inView(notice));
        // The account is gone: its password signs nobody in.
        QTRY_VERIFY(!accounts.auth->isLoading());
        QVERIFY(!QCoro::waitFor(accounts.auth->signIn(email, password)));
    }

    void screenshots()
    {
        for (const bool signedIn : {false, true}) {
            SettingsFixture f;
            f.configuration.buildChannel = QStringLiteral("vps");
            f.configuration.vpsAuthBackend = QStringLiteral("supabase");
            Window w(f, signedIn ? std::optional(QStringLiteral("ada@example.com")) : std::nullopt);
            if (signedIn)
                w.cloud.setAccount(QorvelCloudAccount{7.5, 0, 7.5});
            SettingsView &view = w.open();
            const QString state = signedIn ? QStringLiteral("signed-in") : QStringLiteral("signed-out");
            for (const auto &[tab, name] : {std::pair{QorvelSettingsTab::general, "general"},
                                            {QorvelSettingsTab::history, "history"},
                                            {QorvelSettingsTab::performance, "performances"},
                                            {QorvelSettingsTab::about, "about"}}) {
                view.tabs()->setCurrentWidget(view.tab(tab));
                saveScreenshot(&view, QStringLiteral("settings-%1-%2").arg(QLatin1String(name), state));
            }
            if (signedIn) {
                w.presentation.show();
                QVERIFY(w.find(QStringLiteral("creditPacksHost"))->findChild<QWidget *>());
                QCoreApplication::sendPostedEvents(); // the layout takes the packs in
                QCoreApplication::sendPostedEvents();
                saveScreenshot(&view, QStringLiteral("settings-general-credit-packs"));
            }
        }
    }
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
