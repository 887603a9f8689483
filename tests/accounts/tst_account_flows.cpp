#include "AccountsTestSupport.h"

#include "accounts/QorvelOAuthPresenter.h"
#include "fakes/FakeUrlOpener.h"
#include "model/NetworkError.h"

#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

namespace {

const QByteArray session1 = sessionReply(QStringLiteral("access-1"), QStringLiteral("refresh-1"));

QByteArray startReply(const QString &oauthURL, const QString &proof = QString(43, QLatin1Char('p')), bool mfa = false)
{
    QJsonObject object{{QStringLiteral("oauthURL"), oauthURL}, {QStringLiteral("reauthenticationProof"), proof},
                       {QStringLiteral("mfaRequired"), mfa}};
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

const QString googlePage = QStringLiteral("https://accounts.example/o/oauth2/auth?x=1");

} // namespace

// The account flows over fakes: a scripted transport, a recording browser and virtual time.
class TestAccountFlows : public QObject {
    Q_OBJECT

    struct Fixture : AuthFixture {
        FakeUrlOpener browser;
        QWidget window;
        std::unique_ptr<QorvelOAuthPresenter> presenter;

        void build(bool signedIn, std::optional<QorvelAuthSession> stored = std::nullopt, bool vpsBuild = false,
                   bool prototypeAuth = false, bool proactive = false)
        {
            if (signedIn || stored)
                secrets.setValue(store.service(), store.account(), stored.value_or(session()).toJson());
            // The presenter first: the service is built around it.
            QorvelOAuthPresenter::Dependencies p;
            p.browser = &browser;
            p.sleeper = &time;
            p.returnWindow = [this] { return &window; };
            p.configuration = [vpsBuild] {
                QorvelRuntimeConfiguration configuration;
                if (vpsBuild)
                    configuration.buildChannel = QStringLiteral("vps");
                return configuration;
            };
            presenter = std::make_unique<QorvelOAuthPresenter>(p);

            customize = [this, vpsBuild](QorvelAuthService::Dependencies &d) {
                d.presenter = presenter.get();
                d.isVPSBuild = vpsBuild;
                d.vpsIssuer = [] { return std::optional<QUrl>(QUrl(QStringLiteral("https://id.example/realms/qorvelvps"))); };
            };
            make(proactive, prototypeAuth);
        }
    };

private Q_SLOTS:
    void googleStartWithoutUsableAddress_data()
    {
        QTest::addColumn<QString>("oauthURL");
        QTest::newRow("plain http") << "http://accounts.example/o/oauth2/auth";
        QTest::newRow("not a URL") << "https://exa mple.com/%%";
        QTest::newRow("empty") << "";
    }
    void googleStartWithoutUsableAddress()
    {
        QFETCH(QString, oauthURL);
        Fixture f;
        f.build(false);
        f.transport.enqueueJson(200, startReply(oauthURL));
        auto result = started(f.auth->signInWithGoogle());
        drainEvents();
        QCOMPARE(**result, false);
        QCOMPARE(*f.auth->authError(),
                 QStringLiteral("Qorvel could not open secure Google sign-in. Check your default browser and try again."));
        QVERIFY(f.browser.opened.isEmpty());
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionSignInFailed});
        QVERIFY(!f.auth->isLoading());
    }

    // A sign-in whose login was cleared while the browser was open stores nothing.
    void signInDropsResultWhenLoginChanged()
    {
        Fixture f;
        f.build(true);
        f.transport.enqueueJson(200, startReply(googlePage));
        auto result = started(f.auth->signInWithGoogle());
        drainEvents();
        QVERIFY(f.presenter->isWaiting());
        // A request elsewhere finds the session rejected.
        QVERIFY(f.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1")));
        f.transport.enqueueJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        QVERIFY(f.presenter->handleCallback(QUrl(QStringLiteral("qorvel://auth/callback?code=abc"))));
        drainEvents();
        QCOMPARE(**result, false);
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.storedBytes());
        QVERIFY(!f.auth->authError());
        QVERIFY(!f.auth->isLoading());
    }

    void emailSignInDropsResultWhenLoginChanged()
    {
        Fixture f;
        f.build(true);
        auto result = started(f.auth->signIn(QStringLiteral("bob@example.com"), QStringLiteral("secret words")));
        drainEvents();
        QVERIFY(f.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1")));
        QVERIFY(f.transport.answerJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        drainEvents();
        QCOMPARE(**result, false);
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.storedBytes());
        QVERIFY(!f.auth->isLoading());
    }

    void passwordDeletionExcludesOtherActions()
    {
        Fixture f;
        f.build(true);
        auto deletion = started(f.auth->deleteAccount(QStringLiteral("secret"), QStringLiteral("  ")));
        drainEvents();
        QCOMPARE(f.transport.waiting(), 1);
        QVERIFY(f.auth->isLoading());
        QVERIFY(!f.auth->canCancelAccountDeletion());
        f.auth->cancelAccountDeletion(); // not while a password deletion runs
        auto second = started(f.auth->deleteAccount(QStringLiteral("secret"), QString()));
        auto signOut = started([](QorvelAuthService &auth) -> QCoro::Task<bool> {
            co_await auth.signOut();
            co_return true;
        }(*f.auth));
        drainEvents();
        QCOMPARE(**second, false);
        QVERIFY(*signOut);
        QCOMPARE(f.transport.requests.size(), 1);
        QVERIFY(!f.transport.requests.first().body.contains("mfaCode")); // blank code: no field
        QVERIFY(f.transport.answerJson(200, "{}"));
        drainEvents();
        QCOMPARE(**deletion, true);
        QVERIFY(!f.auth->isSignedIn());
    }

    void googleDeletionFailures_data()
    {
        QTest::addColumn<QByteArray>("start");
        QTest::addColumn<QString>("callback");
        QTest::addColumn<QString>("message");
        QTest::newRow("proof of 42 characters") << startReply(googlePage, QString(42, 'p')) << QString()
                                                << "Qorvel received an incomplete sign-in response. Try again.";
        QTest::newRow("http address") << startReply(QStringLiteral("http://accounts.example/a")) << QString()
                                      << "Qorvel received an incomplete sign-in response. Try again.";
        QTest::newRow("provider error") << startReply(googlePage) << "qorvel://auth/callback?error=access_denied"
                                        << "Google verification was not completed. Try again.";
    }
    void googleDeletionFailures()
    {
        QFETCH(QByteArray, start);
        QFETCH(QString, callback);
        QFETCH(QString, message);
        Fixture f;
        f.build(true);
        f.transport.enqueueJson(200, start);
        auto result = started(f.auth->deleteGoogleAccount());
        drainEvents();
        if (!callback.isEmpty())
            QVERIFY(f.presenter->handleCallback(QUrl(callback)));
        drainEvents();
        QCOMPARE(**result, false);
        QCOMPARE(f.auth->authError().value_or(QString()), message);
        QVERIFY(f.auth->isSignedIn());
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::accountDeletionFailed});
        QCOMPARE(f.transport.requests.size(), 1);
    }

    // A cancel while the start request is still out: its reply, arriving later, opens nothing.
    void googleDeletionCancelledBeforeTheStartReply()
    {
        Fixture f;
        f.build(true);
        auto result = started(f.auth->deleteGoogleAccount());
        drainEvents();
        QVERIFY(f.auth->canCancelAccountDeletion());
        f.auth->cancelAccountDeletion();
        QVERIFY(!f.auth->isLoading());
        QVERIFY(f.transport.answerJson(200, startReply(googlePage)));
        drainEvents();
        QCOMPARE(**result, false);
        QVERIFY(f.browser.opened.isEmpty());
        QVERIFY(!f.auth->authError());
        QVERIFY(f.events.isEmpty());
        QVERIFY(f.auth->isSignedIn());
    }

    // Once the browser has returned, the deletion can no longer be cancelled.
    void googleDeletionPastTheBrowser()
    {
        Fixture f;
        f.build(true);
        f.transport.enqueueJson(200, startReply(googlePage));
        auto result = started(f.auth->deleteGoogleAccount());
        drainEvents();
        QVERIFY(f.presenter->handleCallback(QUrl(QStringLiteral("qorvel://auth/callback?code=abc"))));
        drainEvents();
        QCOMPARE(f.transport.waiting(), 1); // the completion
        QVERIFY(!f.auth->canCancelAccountDeletion());
        f.auth->cancelAccountDeletion();
        QVERIFY(f.auth->isLoading());
        QVERIFY(f.transport.answerJson(200, "{}"));
        drainEvents();
        QVERIFY(f.transport.answerJson(200, "{}"));
        drainEvents();
        QCOMPARE(**result, true);
        QCOMPARE(QJsonDocument::fromJson(f.transport.requests.last().body).object().value("action").toString(),
                 QStringLiteral("delete_google_account"));
        QCOMPARE(*f.auth->authNotice(), QStringLiteral("Your Qorvel account and cloud credits were permanently deleted."));
    }

    void testSessionCheck_data()
    {
        const QString sid = QStringLiteral("6f1c2a9e-0d3b-4c55-8e21-3b7a9d4f0c12");
        const QString renewedAccess = jwt({{QStringLiteral("session_id"), sid}, {QStringLiteral("n"), 2}});
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<QByteArray>("renewal"); // empty: the renewal fails to connect
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<QString>("error");
        const QString consistency = QStringLiteral("The renewed test session did not pass its consistency checks. Sign in again.");
        QTest::newRow("not yet due") << 600.0 << QByteArray() << true
                                     << "The stored session has not reached its renewal window yet." << QString();
        QTest::newRow("renewed and rotated") << 60.0 << sessionReply(renewedAccess, QStringLiteral("refresh-2")) << true
                                             << "Session renewed: identity preserved, refresh token rotated and expiry extended."
                                             << QString();
        QTest::newRow("refresh token not rotated") << 60.0 << sessionReply(renewedAccess, QStringLiteral("refresh-1"))
                                                   << false << QString() << consistency;
        QTest::newRow("another user") << 60.0
                                      << sessionReply(renewedAccess, QStringLiteral("refresh-2"), 3600, QStringLiteral("user-2"))
                                      << false << QString() << consistency;
        QTest::newRow("no session identifier") << 60.0 << sessionReply(jwt({{QStringLiteral("n"), 3}}), QStringLiteral("refresh-2"))
                                               << false << QString() << consistency;
        QTest::newRow("renewal without connection") << 60.0 << QByteArray("offline") << true << QString()
                                                    << "Check your internet connection, then try again.";
    }
    void testSessionCheck()
    {
        QFETCH(double, expiresIn);
        QFETCH(QByteArray, renewal);
        QFETCH(bool, signedIn);
        QFETCH(QString, notice);
        QFETCH(QString, error);
        Fixture f;
        const QString access = jwt({{QStringLiteral("session_id"), QStringLiteral("6f1c2a9e-0d3b-4c55-8e21-3b7a9d4f0c12")},
                                    {QStringLiteral("n"), 1}});
        f.build(true, f.session(access, QStringLiteral("refresh-1"), expiresIn), true);
        if (renewal == "offline")
            f.transport.enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::notConnectedToInternet)));
        else if (!renewal.isEmpty())
            f.transport.enqueueJson(200, renewal);
        auto done = started([](QorvelAuthService &auth) -> QCoro::Task<bool> {
            co_await auth.checkVPSSession();
            co_return true;
        }(*f.auth));
        drainEvents();
        QVERIFY(done->has_value());
        QCOMPARE(f.auth->isSignedIn(), signedIn);
        QCOMPARE(f.auth->authNotice().value_or(QString()), notice);
        QCOMPARE(f.auth->authError().value_or(QString()), error);
        QCOMPARE(f.transport.requests.size(), expiresIn > 90 ? 0 : 1);
        QVERIFY(!f.auth->isLoading());
    }

    void googleCompletionRefused()
    {
        Fixture f;
        f.build(false);
        f.transport.enqueueJson(200, startReply(googlePage));
        auto result = started(f.auth->signInWithGoogle());
        drainEvents();
        f.transport.enqueueJson(401, R"({"error":"google_auth_failed"})");
        QVERIFY(f.presenter->handleCallback(QUrl(QStringLiteral("qorvel://auth/callback?code=abc"))));
        drainEvents();
        QCOMPARE(**result, false);
        QCOMPARE(*f.auth->authError(), QStringLiteral("Google sign-in was not completed. Try again."));
        const QJsonObject completion = QJsonDocument::fromJson(f.transport.requests.last().body).object();
        QCOMPARE(completion.value("authCode").toString(), QStringLiteral("abc"));
        QCOMPARE(completion.value("codeVerifier").toString().size(), 43);
        QVERIFY(f.transport.requests.last().header("Authorization").isEmpty());
    }

    // The test backend's sign-in opens only its issuer's page for this attempt, and takes only its callback.
    void testBackendRefusals_data()
    {
        QTest::addColumn<QString>("pageState"); // "sent": the attempt's own state
        QTest::addColumn<QString>("callbackQuery");
        QTest::addColumn<int>("opened");
        QTest::newRow("page with another state") << "other" << QString() << 0;
        QTest::newRow("callback with an error and the right state") << "sent" << "error=access_denied&state=" << 1;
    }
    void testBackendRefusals()
    {
        QFETCH(QString, pageState);
        QFETCH(QString, callbackQuery);
        QFETCH(int, opened);
        Fixture f;
        f.build(false, std::nullopt, true, true);
        auto result = started(f.auth->signInToVPS());
        drainEvents();
        const QJsonObject start = QJsonDocument::fromJson(f.transport.requests.first().body).object();
        const QString state = pageState == "sent" ? start.value("state").toString() : QString(43, 'o');
        const QString page = QStringLiteral("https://id.example/realms/qorvelvps/protocol/openid-connect/auth?client_id="
                                            "qorvelvps-native&redirect_uri=qorvelvps%3A%2F%2Fauth%2Fcallback&response_type=code"
                                            "&code_challenge_method=S256&state=")
            + state + QStringLiteral("&code_challenge=") + start.value("codeChallenge").toString();
        QVERIFY(f.transport.answerJson(200, QJsonDocument(QJsonObject{{"oauthURL", page}}).toJson()));
        drainEvents();
        if (!callbackQuery.isEmpty())
            QVERIFY(f.presenter->handleCallback(QUrl(QStringLiteral("qorvelvps://auth/callback?") + callbackQuery + state)));
        drainEvents();
        QCOMPARE(**result, false);
        QCOMPARE(f.browser.opened.size(), opened);
        QCOMPARE(*f.auth->authError(), QStringLiteral("Unable to connect to QorvelVPS. Check Tailscale and try again."));
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionSignInFailed});
        QCOMPARE(f.transport.requests.size(), 1);
    }

    // With proactive renewal, a sign-out waits for a renewal in flight and signs out the renewed session.
    void signOutWaitsForRenewal()
    {
        Fixture f;
        f.build(true, f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 30), false, false, true);
        auto bearer = started(f.auth->authorizationBearer());
        drainEvents();
        QCOMPARE(f.transport.waiting(), 1); // the renewal
        auto signOut = started([](QorvelAuthService &auth) -> QCoro::Task<bool> {
            co_await auth.signOut();
            co_return true;
        }(*f.auth));
        drainEvents();
        QCOMPARE(f.transport.requests.size(), 1);
        QVERIFY(f.transport.answerJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        drainEvents();
        QCOMPARE(f.transport.requests.size(), 2);
        QCOMPARE(f.transport.requests.last().header("Authorization"), QByteArray("Bearer access-2"));
        QVERIFY(f.transport.answerJson(200, "{}"));
        drainEvents();
        QVERIFY(signOut->has_value());
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.auth->authError());
    }

    void testBackendSignOutWithoutRefreshToken()
    {
        Fixture f;
        f.build(true, f.session(QStringLiteral("access-1"), std::nullopt), true, true);
        auto done = started([](QorvelAuthService &auth) -> QCoro::Task<bool> {
            co_await auth.signOut();
            co_return true;
        }(*f.auth));
        drainEvents();
        QVERIFY(done->has_value());
        QVERIFY(f.transport.requests.isEmpty());
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(f.auth->authError()->startsWith(QStringLiteral("Signed out on this computer, but Qorvel could not confirm")));
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionSignedOut});
    }

    void deletionWhileSignedOut()
    {
        Fixture f;
        f.build(false);
        auto result = started(f.auth->deleteGoogleAccount());
        drainEvents();
        QCOMPARE(**result, false);
        QCOMPARE(*f.auth->authError(), QStringLiteral("Sign in again before deleting your account."));
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::accountDeletionFailed});
    }
};

QTEST_MAIN(TestAccountFlows)
#include "tst_account_flows.moc"
