#include "FakeApplicationEventMonitor.h"
#include "OnboardingTestSupport.h"
#include "VirtualTime.h"

#include "server/LocalQorvelService.h"
#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelEmailConfirmationNotification.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "FakeSecureRandom.h"
#include "FakeUrlOpener.h"
#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"
#include "core/MainBundle.h"
#include "core/UserDefaults.h"
#include "correction/trigger/CorrectionShortcutCapture.h"
#include "foundation/QtHttpTransport.h"
#include "foundation/QorvelUpdater.h"
#include "onboarding/OnboardingView.h"
#include "fakes/InertCloud.h"

#include <QDateTime>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using namespace qorvel::test;
using server::LocalQorvelService;

namespace {

const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse battery");

QString visibleText(QWidget *root, const char *name)
{
    auto *label = root->findChild<QLabel *>(QLatin1String(name));
    return label && label->isVisibleTo(root) ? label->text() : QString();
}

// The local service over HTTPS, trusted through its own CA, with time-outs on virtual time, and an
// account service on it that stores nothing.
struct LiveService {
    QTemporaryDir dir;
    LocalQorvelService service{LocalQorvelService::Options{dir.filePath(QStringLiteral("service"))}};
    VirtualTime time{1000};
    FakeSecureRandom random;
    std::unique_ptr<QtHttpTransport> https;

    bool start()
    {
        QString error;
        service.setRequestLogging(true);
        if (!service.start(&error)) {
            qWarning("local service did not start: %s", qPrintable(error));
            return false;
        }
        https = std::make_unique<QtHttpTransport>(time, time, QtHttpTransport::Options{service.caCertificates()});
        return true;
    }

    QorvelAuthService::Dependencies accountDependencies()
    {
        QorvelAuthService::Dependencies dependencies;
        dependencies.storeSession = [](const QByteArray &) { return true; };
        dependencies.deleteSession = [] { return true; };
        dependencies.authURL = [this] { return std::optional<QUrl>(service.authUrl()); };
        dependencies.send = [this](HttpRequest request) { return https->send(std::move(request)); };
        dependencies.installationID = [] { return QStringLiteral("0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11"); };
        dependencies.random = &random;
        dependencies.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
        return dependencies;
    }
};

} // namespace

// The account step against the local Qorvel service: sign up, wait for the confirmation, resend it,
// confirm through the e-mailed link, and arrive signed in.
class AccountStepServiceTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void signUpConfirmAndContinue()
    {
        LiveService live;
        QVERIFY(live.start());
        LocalQorvelService &service = live.service;
        VirtualTime &time = live.time;
        QorvelAuthService auth(live.accountDependencies());

        FakeApplicationEventMonitor events;
        QorvelCloudService cloud{inertCloudDependencies()};
        OnboardingFixture fixture(true);
        fixture.configuration.buildChannel = QStringLiteral("test");
        QorvelEmailConfirmationNotification &confirmation = fixture.confirmation;
        OnboardingView view(fixture.environment(auth, cloud, events, time, time), false, [] {}, [] {});
        view.show();
        view.pages()->goForward();
        view.pages()->goForward();

        auto *emailField = view.findChild<QLineEdit *>(QStringLiteral("accountEmailField"));
        auto *passwordField = view.findChild<QLineEdit *>(QStringLiteral("accountPasswordField"));
        auto *submit = view.findChild<QPushButton *>(QStringLiteral("accountSubmitButton"));
        QVERIFY(!submit->isEnabled());
        QTest::keyClicks(emailField, email);
        QTest::keyClicks(passwordField, password);
        QVERIFY(submit->isEnabled());
        QVERIFY(!visibleText(&view, "freeCreditsLine").isEmpty());
        // Return in the card's field submits it, though Return also moves the flow forward elsewhere.
        // Sent to the window, as the platform delivers keys, so that shortcuts see it first.
        QApplication::setActiveWindow(&view);
        passwordField->setFocus();
        QTest::keyClick(view.windowHandle(), Qt::Key_Return);

        // Waiting for the confirmation: the form moves to "Sign in", the credits line goes, and the
        // notice offers "Resend email".
        QTRY_VERIFY_WITH_TIMEOUT(auth.awaitingConfirmationEmail().has_value(), 20000);
        QCOMPARE(submit->text(), QStringLiteral("Sign in"));
        QVERIFY(visibleText(&view, "freeCreditsLine").isEmpty());
        QVERIFY(visibleText(&view, "accountMessage").startsWith(QStringLiteral("Confirmation email sent.")));
        auto *resend = view.findChild<QPushButton *>(QStringLiteral("resendConfirmationButton"));
        QVERIFY(resend->isVisibleTo(&view));
        QCOMPARE(resend->text(), QStringLiteral("Resend email"));

        resend->click();
        QCOMPARE(resend->text(), QStringLiteral("Email sent"));
        QVERIFY(!resend->isEnabled());
        QTRY_COMPARE_WITH_TIMEOUT(service.count(QStringLiteral("resend_confirmation")), 1, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(
            visibleText(&view, "accountMessage"),
            QStringLiteral("If this address has a pending account, a new confirmation email has been sent."), 20000);
        QCOMPARE(resend->text(), QStringLiteral("Email sent"));
        time.advance(25);
        drainEvents();
        QCOMPARE(resend->text(), QStringLiteral("Resend email"));

        // The link comes back: the pending sign-in completes and the step shows the account.
        const auto outbox = service.outbox();
        QVERIFY(!outbox.isEmpty());
        QVERIFY(service.confirm(outbox.last().link));
        confirmation.post();
        QTRY_VERIFY_WITH_TIMEOUT(auth.isSignedIn(), 20000);
        QCOMPARE(view.pages()->authPassword(), QString());
        QTRY_COMPARE(visibleText(&view, "connectedEmail"), email);
        QVERIFY(view.findChild<QPushButton *>(QStringLiteral("onboardingForwardButton"))->isEnabled());
    }

    // A Google sign-in waits in the browser, which Qorvel cannot close: the card's Cancel ends it.
    void googleSignInCanBeCancelledFromTheCard()
    {
        LiveService live;
        QVERIFY(live.start());
        VirtualTime &time = live.time;
        FakeUrlOpener browser;
        QWidget *window = nullptr;
        QorvelOAuthPresenter presenter(QorvelOAuthPresenter::Dependencies{
            &browser, &time, [&window] { return window; },
            [] { return QorvelRuntimeConfiguration{.bundleIdentifier = QStringLiteral("com.qorvel.app"),
                                                   .buildChannel = QStringLiteral("test")}; }});
        QorvelAuthService::Dependencies dependencies = live.accountDependencies();
        dependencies.presenter = &presenter;
        QorvelAuthService auth(dependencies);

        FakeApplicationEventMonitor events;
        QorvelCloudService cloud{inertCloudDependencies()};
        OnboardingFixture fixture(true);
        OnboardingEnvironment environment = fixture.environment(auth, cloud, events, time, time);
        environment.oauthPresenter = &presenter;
        OnboardingView view(environment, false, [] {}, [] {});
        window = &view;
        view.show();
        view.pages()->goForward();
        view.pages()->goForward();

        auto *cancel = view.findChild<QPushButton *>(QStringLiteral("cancelBrowserButton"));
        QVERIFY(!cancel->isVisibleTo(&view));
        view.findChild<QPushButton *>(QStringLiteral("continueWithGoogleButton"))->click();
        QTRY_VERIFY_WITH_TIMEOUT(presenter.isWaiting(), 20000);
        QVERIFY(auth.isLoading());
        QVERIFY(cancel->isVisibleTo(&view));
        cancel->click();
        QTRY_VERIFY_WITH_TIMEOUT(!auth.isLoading(), 20000);
        QVERIFY(!auth.isSignedIn());
        QVERIFY(!cancel->isVisibleTo(&view));
        QCOMPARE(auth.authError(), std::nullopt);
    }
};

QTEST_MAIN(AccountStepServiceTest)
#include "service_account_step.moc"
