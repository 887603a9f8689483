#include "SettingsTestSupport.h"

#include "Artefacts.h"
#include "FakeReachability.h"
#include "FakeUpdateFeed.h"
#include "FakeUrlOpener.h"

#include "cloud/ConnectivityService.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelUpdater.h"
#include "model/KeyboardPreferenceKeys.h"
#include "checkout/CreditPurchasePresentation.h"
#include "settings/MenuBarView.h"
#include "checkout/QorvelPaymentService.h"
#include "settings/SettingsAccountSection.h"
#include "settings/SettingsView.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace qorvel;
using namespace qorvel::test;

namespace {

// One settings window over fakes; signed in as `email` when it is given.
struct Window {
    explicit Window(SettingsFixture &f, std::optional<QString> email = std::nullopt)
        : fixture(f), connectivity(reachability),
          auth(email ? signedInAccount(*email) : QorvelAuthService::Dependencies{}),
          payment(QorvelPaymentService::Dependencies{.sleeper = &f.time, .clock = &wall, .opener = &opener,
                                                      .defaults = &f.defaults}),
          updater(QorvelUpdater::Collaborators{f.configuration, &bundle, &f.defaults,
                                               [](const QUrl &, const QString &) { return std::make_shared<FakeUpdateFeed>(); },
                                               &opener, &wall, &f.time, [](QorvelDiagnosticEvent) {}})
    {
    }

    SettingsView &open()
    {
        view = std::make_unique<SettingsView>(connectivity, cloud, auth, payment, presentation, updater,
                                              fixture.environment(), [this] { ++onboardingRestarts; });
        view->resize(620, 900);
        view->show();
        return *view;
    }

    template <typename T = QWidget> T *find(const QString &name) const { return view->findChild<T *>(name); }

    SettingsFixture &fixture;
    FakeReachability reachability;
    ConnectivityService connectivity;
    ScriptedCloudService cloud;
    QorvelAuthService auth;
    CreditPurchasePresentation presentation;
    MainBundle bundle{QVariantMap{}};
    FakeUrlOpener opener;
    FakeWallClock wall;
    QorvelPaymentService payment;
    QorvelUpdater updater;
    int onboardingRestarts = 0;
    std::unique_ptr<SettingsView> view;
};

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
        QVERIFY(!w.find(QStringLiteral("iconsHiddenHint"))->isVisible());
        w.find<QCheckBox>(QStringLiteral("showMenuBarIconSwitch"))->click();
        QVERIFY(w.find(QStringLiteral("iconsHiddenHint"))->isVisible());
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
