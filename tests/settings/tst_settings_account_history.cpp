// The settings window's Account and History tabs: the account section by build and session, the
// browser flows, deletion, the stored history, and the account flows against the local service.
#include "SettingsWindowFixture.h"

#include "fakes/FakeSecureRandom.h"
#include "platform/linux/LinuxAdapters.h"

class SettingsAccountHistoryTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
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
        FakeSecureRandom random;
        const std::unique_ptr<Aead> aead = makeOpenSslAead(random);
        QorvelCorrectionHistory history(f.defaults, secrets, *aead, random, f.wallClock,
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
        FakeSecureRandom random;
        const std::unique_ptr<Aead> aead = makeOpenSslAead(random);
        QorvelCorrectionHistory history(f.defaults, secrets, *aead, random, f.wallClock,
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

    // The account section and the danger zone against the local service: sign up, the confirmation
    // link, sign out, sign in, delete.
    void accountFlowsAgainstTheLocalService()
    {
        QTemporaryDir serviceDir;
        LocalQorvelService service{LocalQorvelService::Options{serviceDir.filePath(QStringLiteral("service"))}};
        QString error;
        QVERIFY2(service.start(&error), qPrintable(error));
        VirtualTime networkTime{0};
        QtHttpTransport https(networkTime, networkTime, QtHttpTransport::Options{service.caCertificates()});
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

QTEST_MAIN(SettingsAccountHistoryTest)
#include "tst_settings_account_history.moc"
