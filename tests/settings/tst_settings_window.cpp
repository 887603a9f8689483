// The settings window: its tabs, the General and About tabs, the update banner and the language
// settings.
#include "SettingsWindowFixture.h"

#include "core/Preferences.h"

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

    // The user flips the session's accessibility switch while the window is open, in another
    // application: the permission row follows each change, with no activation of ours.
    void permissionRowFollowsTheAccessibilitySwitch()
    {
        SettingsFixture f;
        Window w(f);
        w.open();
        const auto detail = [&] { return w.find<QLabel>(QStringLiteral("permissionDetail"))->text(); };
        QCOMPARE(detail(), QStringLiteral("Allowed"));
        f.permission.switchTo(false);
        QCOMPARE(detail(), QStringLiteral("Detect the shortcut, copy, and replace text"));
        QCOMPARE(w.find<QPushButton>(QStringLiteral("permissionButton"))->text(), QStringLiteral("Allow"));
        QVERIFY(w.find<QPushButton>(QStringLiteral("permissionButton"))->isVisible());
        f.permission.switchTo(true);
        QCOMPARE(detail(), QStringLiteral("Allowed"));
        QVERIFY(!w.find<QPushButton>(QStringLiteral("permissionButton"))->isVisible());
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
        QCOMPARE(f.defaults.boolValue(QString(Preferences::experimentalHoldAndDoubleTap.key)), true);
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
        f.defaults.setInteger(QString(Preferences::onboardingCompletedVersion.key), 1);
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
};

QTEST_MAIN(SettingsWindowTest)
#include "tst_settings_window.moc"
