// The browser sign-ins, sign-out and deletion against the local Qorvel service, started in-process,
// with a browser that follows the opened page over HTTPS, presses its button and hands the callback
// link back to the application as a second start of Qorvel would.
#include "server/LocalQorvelService.h"
#include "server/signin/Authenticators.h"
#include "server/signin/GoogleSignIn.h"

#include "accounts/QorvelAuthService.h"
#include "accounts/QorvelAuthSessionStore.h"
#include "accounts/QorvelOAuthPresenter.h"
#include "accounts/VPSRefreshScheduler.h"
#include "core/UserDefaults.h"
#include "fakes/FakeSecretStore.h"
#include "fakes/FakeSecureRandom.h"
#include "fakes/VirtualTime.h"
#include "foundation/QtHttpTransport.h"
#include "platform/UrlOpener.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

using namespace qorvel;
using namespace qorvel::test;
using server::LocalQorvelService;

namespace {

// Generous: password hashing is slow on a busy machine.
constexpr int waitMs = 30000;
const QString googleEmail = QStringLiteral("google.tester@example.com");
const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse battery");
const QString unconfirmedSentence = QStringLiteral(
    "Signed out on this computer, but Qorvel could not confirm that your other sessions were revoked. "
    "Sign in and sign out again when the account service is available.");

// The user's browser: opens the page, and unless told to leave it, answers its one form (consent or
// sign-in) and hands the link the service redirects to back to the application.
class FollowingBrowser final : public UrlOpener {
public:
    enum class Answer { allow, deny, none };

    bool open(const QUrl &url) override
    {
        opened.append(url);
        follow(url);
        return true;
    }

    Answer answer = Answer::allow;
    QString signInEmail;
    QString signInPassword;
    std::function<QUrl(QUrl)> tamper;
    HttpTransport *transport = nullptr;
    QorvelOAuthPresenter *presenter = nullptr;
    QList<QUrl> opened;
    QList<bool> taken; // what the application answered to each handed link
    int pageStatus = 0;

private:
    // The page's hidden fields and the answer: the consent button, or the sign-in fields.
    QByteArray formBody(const QString &html) const
    {
        static const QRegularExpression hidden(QStringLiteral("<input type=\"hidden\" name=\"([^\"]*)\" value=\"([^\"]*)\">"));
        QByteArray body;
        const auto add = [&body](const QString &name, const QString &value) {
            if (!body.isEmpty())
                body += '&';
            body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
        };
        for (auto it = hidden.globalMatch(html); it.hasNext();) {
            const auto match = it.next();
            add(match.captured(1), QString(match.captured(2)).replace(QLatin1String("&amp;"), QLatin1String("&")));
        }
        if (html.contains(QLatin1String("name=\"decision\"")))
            add(QStringLiteral("decision"), answer == Answer::allow ? QStringLiteral("allow") : QStringLiteral("deny"));
        else {
            add(QStringLiteral("email"), signInEmail);
            add(QStringLiteral("password"), signInPassword);
        }
        return body;
    }

    QCoro::Task<void> follow(QUrl url)
    {
        HttpRequest get;
        get.url = url;
        const HttpResponse page = co_await transport->send(get);
        pageStatus = page.status;
        if (answer == Answer::none || page.status != 200)
            co_return;
        const QString html = QString::fromUtf8(page.body);
        static const QRegularExpression formTag(QStringLiteral("<form method=\"post\"(?: action=\"([^\"]*)\")?>"));
        const QRegularExpressionMatch form = formTag.match(html);
        if (!form.hasMatch())
            co_return;
        const QByteArray body = formBody(html);
        HttpRequest post;
        post.method = "POST";
        post.url = form.captured(1).isEmpty() ? url : url.resolved(QUrl(form.captured(1)));
        post.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/x-www-form-urlencoded")));
        post.body = body;
        const HttpResponse redirect = co_await transport->send(post);
        const QByteArray location = redirect.header("Location");
        if (redirect.status != 302 || location.isEmpty())
            co_return;
        QUrl callback(QString::fromUtf8(location), QUrl::StrictMode);
        if (tamper)
            callback = tamper(callback);
        taken.append(presenter->handleCallback(callback));
    }
};

template <typename T> std::shared_ptr<std::optional<T>> started(QCoro::Task<T> task)
{
    auto out = std::make_shared<std::optional<T>>();
    [](QCoro::Task<T> t, std::shared_ptr<std::optional<T>> o) -> QCoro::Task<void> { *o = co_await std::move(t); }(
        std::move(task), out);
    return out;
}

std::shared_ptr<bool> startedVoid(QCoro::Task<void> task)
{
    auto done = std::make_shared<bool>(false);
    [](QCoro::Task<void> t, std::shared_ptr<bool> d) -> QCoro::Task<void> {
        co_await std::move(t);
        *d = true;
    }(std::move(task), done);
    return done;
}

} // namespace

class TestBrowserFlowsService : public QObject {
    Q_OBJECT

    struct Fixture {
        FakeSecureRandom random;
        explicit Fixture(bool vpsBuild = false) : vps(vpsBuild)
        {
            LocalQorvelService::Options options;
            options.dataDirectory = directory.path();
            options.appScheme = vps ? QStringLiteral("qorvelvps") : QStringLiteral("qorvel");
            service = std::make_unique<LocalQorvelService>(options);
            QString error;
            service->setRequestLogging(true);
            running = service->start(&error);
            if (!running)
                qWarning() << error;
            service->googleSignIn()->setGoogleTestEmail(googleEmail);
            transport = std::make_unique<QtHttpTransport>(time, time, QtHttpTransport::Options{service->caCertificates()});

            QorvelOAuthPresenter::Dependencies p;
            p.browser = &browser;
            p.sleeper = &time;
            p.returnWindow = [this] { return &window; };
            p.configuration = [this] {
                QorvelRuntimeConfiguration configuration;
                configuration.buildChannel = vps ? QStringLiteral("vps") : QStringLiteral("production");
                return configuration;
            };
            presenter = std::make_unique<QorvelOAuthPresenter>(p);
            browser.transport = transport.get();
            browser.presenter = presenter.get();

            QorvelAuthService::Dependencies d;
            d.loadSession = [this] { return store.loadSession(); };
            d.storeSession = [this](const QByteArray &data) { return store.storeSession(data); };
            d.deleteSession = [this] { return store.deleteSessionData(); };
            // Down: a port nothing listens on.
            d.authURL = [this] {
                return std::optional<QUrl>(serviceDown ? QUrl(QStringLiteral("https://127.0.0.1:1/api/auth")) : service->authUrl());
            };
            d.send = [this](HttpRequest request) { return transport->send(std::move(request)); };
            d.installationID = [] { return QStringLiteral("0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11"); };
            d.now = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
            d.isVPSBuild = vps;
            d.usesVPSPrototypeAuth = vps;
            d.record = [this](QorvelDiagnosticEvent event) { events << event; };
            d.presenter = presenter.get();
            d.random = &random;
            d.vpsIssuer = [this] { return std::optional<QUrl>(service->issuerUrl()); };
            d.requestAuthenticatorCode = [this]() -> QCoro::Task<std::optional<QString>> {
                ++prompts;
                if (typedCodes.isEmpty())
                    co_return std::nullopt;
                co_return typedCodes.takeFirst();
            };
            scheduler = std::make_unique<VPSRefreshScheduler>([] { return 1'800'000'000.0; }, time);
            auth = std::make_unique<QorvelAuthService>(std::move(d), scheduler.get());
        }

        // Signs in by e-mail (test builds) or at the issuer (the test backend).
        bool signInByEmail()
        {
            if (!service->createConfirmedUser(email, password))
                return false;
            auto result = started(auth->signIn(email, password));
            return QTest::qWaitFor([&] { return result->has_value(); }, waitMs) && **result;
        }
        bool signInWithGoogle()
        {
            auto result = started(auth->signInWithGoogle());
            return QTest::qWaitFor([&] { return result->has_value(); }, waitMs) && **result;
        }
        bool hasStoredSession() const { return secrets.value(store.service(), store.account()).has_value(); }

        bool vps;
        QTemporaryDir directory;
        std::unique_ptr<LocalQorvelService> service;
        bool running = false;
        bool serviceDown = false;
        VirtualTime time{1000};
        std::unique_ptr<QtHttpTransport> transport;
        QWidget window;
        std::unique_ptr<QorvelOAuthPresenter> presenter;
        FollowingBrowser browser;
        FakeSecretStore secrets;
        UserDefaults defaults;
        QorvelAuthSessionStore store{secrets, defaults, QStringLiteral("com.qorvel.test"),
                                     QStringLiteral("qorvelSupabaseAuthSession")};
        std::unique_ptr<VPSRefreshScheduler> scheduler;
        std::unique_ptr<QorvelAuthService> auth;
        QList<QorvelDiagnosticEvent> events;
        QStringList typedCodes;
        int prompts = 0;
    };

private Q_SLOTS:
    void googleSignInSignsIn()
    {
        Fixture f;
        QVERIFY(f.running);
        const bool signedIn = f.signInWithGoogle();
        QVERIFY2(signedIn, qPrintable(f.auth->authError().value_or("no message")));
        QVERIFY(f.auth->isSignedIn());
        QCOMPARE(f.auth->displayEmail(), googleEmail);
        QVERIFY(f.auth->isGoogleSession());
        QVERIFY(f.hasStoredSession());
        QCOMPARE(f.browser.taken, QList<bool>{true});
        QVERIFY(f.events.contains(QorvelDiagnosticEvent::sessionSignedIn));
        QVERIFY(!f.presenter->isWaiting());
        QVERIFY(!f.auth->isLoading());
        // The code is single use: a replay of the completion is refused.
        QCOMPARE(f.service->count(QStringLiteral("complete_google_oauth")), 1);
    }

    void googleSignInEndsWithoutSession_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("tamperedScheme");
        QTest::addColumn<QString>("message"); // empty: ends silently after Cancel
        QTest::newRow("consent refused") << int(FollowingBrowser::Answer::deny) << QString()
                                         << "Google sign-in was not completed. Try again.";
        QTest::newRow("callback of a foreign scheme, then Cancel")
            << int(FollowingBrowser::Answer::allow) << "qorvelvps" << QString();
        QTest::newRow("user leaves the page, then Cancel") << int(FollowingBrowser::Answer::none) << QString() << QString();
    }
    void googleSignInEndsWithoutSession()
    {
        QFETCH(int, answer);
        QFETCH(QString, tamperedScheme);
        QFETCH(QString, message);
        Fixture f;
        f.browser.answer = FollowingBrowser::Answer(answer);
        if (!tamperedScheme.isEmpty())
            f.browser.tamper = [tamperedScheme](QUrl url) {
                url.setScheme(tamperedScheme);
                return url;
            };
        auto result = started(f.auth->signInWithGoogle());
        if (message.isEmpty()) {
            QVERIFY(QTest::qWaitFor([&] { return f.browser.pageStatus != 0 && (answer == 2 || !f.browser.taken.isEmpty()); }, waitMs));
            QVERIFY(f.presenter->isWaiting());
            QVERIFY(f.auth->isLoading());
            f.presenter->cancel();
        }
        QVERIFY(QTest::qWaitFor([&] { return result->has_value(); }, waitMs));
        QVERIFY(!**result);
        QVERIFY(!f.auth->isSignedIn());
        QCOMPARE(f.auth->authError().value_or(QString()), message);
        QCOMPARE(f.events.contains(QorvelDiagnosticEvent::sessionSignInFailed), !message.isEmpty());
        QCOMPARE(f.service->count(QStringLiteral("complete_google_oauth")), 0);
    }

    void testBackendSignIn_data()
    {
        QTest::addColumn<bool>("wrongState");
        QTest::newRow("issuer's sign-in") << false;
        QTest::newRow("callback with a wrong state") << true;
    }
    void testBackendSignIn()
    {
        QFETCH(bool, wrongState);
        Fixture f(true);
        QVERIFY(f.service->createConfirmedUser(email, password));
        f.browser.signInEmail = email;
        f.browser.signInPassword = password;
        if (wrongState)
            f.browser.tamper = [](QUrl url) {
                QUrlQuery query(url);
                query.removeAllQueryItems(QStringLiteral("state"));
                query.addQueryItem(QStringLiteral("state"), QString(43, QLatin1Char('x')));
                url.setQuery(query);
                return url;
            };
        auto result = started(f.auth->signInToVPS());
        QVERIFY(QTest::qWaitFor([&] { return result->has_value(); }, waitMs));
        QCOMPARE(**result, !wrongState);
        QCOMPARE(f.auth->isSignedIn(), !wrongState);
        QCOMPARE(f.auth->authError().value_or(QString()),
                 wrongState ? QStringLiteral("Unable to connect to QorvelVPS. Check Tailscale and try again.") : QString());
        QCOMPARE(f.service->count(QStringLiteral("complete_vps_auth")), wrongState ? 0 : 1);
        if (wrongState)
            return;
        // The token names the issuer's session, so a renewal can be checked for identity.
        QVERIFY(f.auth->session()->sessionID(QorvelRuntimeConfiguration{}).has_value());
        auto signOut = startedVoid(f.auth->signOut());
        QVERIFY(QTest::qWaitFor([&] { return *signOut; }, waitMs));
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.auth->authError());
        QCOMPARE(f.service->requests().last().json().value("refreshToken").toString().isEmpty(), false);
    }

    void signOut_data()
    {
        QTest::addColumn<int>("status"); // 0: the service is down
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("unconfirmed");
        QTest::newRow("service confirms") << 200 << QString() << false;
        QTest::newRow("service down") << 0 << QString() << true;
        QTest::newRow("401 session_invalid") << 401 << "session_invalid" << false;
        QTest::newRow("401 without code") << 401 << QString() << true;
        QTest::newRow("503") << 503 << "auth_failed" << true;
    }
    void signOut()
    {
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(bool, unconfirmed);
        Fixture f;
        QVERIFY(f.signInByEmail());
        if (status == 0) {
            f.serviceDown = true;
        } else if (status != 200) {
            server::ScriptedReply reply;
            reply.status = status;
            reply.body = code.isEmpty() ? QByteArray("{}") : QByteArray("{\"error\":\"") + code.toUtf8() + "\"}";
            f.service->script(QStringLiteral("sign_out"), reply);
        }
        auto done = startedVoid(f.auth->signOut());
        QVERIFY(QTest::qWaitFor([&] { return *done; }, waitMs));
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.hasStoredSession());
        QVERIFY(!f.auth->isLoading());
        QCOMPARE(f.auth->authError().value_or(QString()), unconfirmed ? unconfirmedSentence : QString());
        QVERIFY(f.events.contains(QorvelDiagnosticEvent::sessionSignedOut));
        QCOMPARE(f.service->count(QStringLiteral("sign_out")), status == 0 ? 0 : 1);
        if (status != 0)
            QVERIFY(f.service->requests().last().header("Authorization").startsWith("Bearer "));
    }

    void sessionEndedOnTheServiceSignsOutQuietly()
    {
        Fixture f;
        QVERIFY(f.signInByEmail());
        // Another device signs the account out everywhere.
        const QString authorization = QStringLiteral("Bearer ") + f.auth->session()->accessToken;
        HttpRequest request;
        request.method = "POST";
        request.url = f.service->authUrl();
        request.headers = {{"Content-Type", "application/json"}, {"Authorization", authorization.toUtf8()}};
        request.body = R"({"action":"sign_out"})";
        auto reply = started(f.transport->send(request));
        QVERIFY(QTest::qWaitFor([&] { return reply->has_value(); }, waitMs));
        QCOMPARE((*reply)->status, 200);

        auto result = started(f.auth->deleteAccount(password, QString()));
        QVERIFY(QTest::qWaitFor([&] { return result->has_value(); }, waitMs));
        QVERIFY(!**result);
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.hasStoredSession());
        QVERIFY(f.service->availableCredits(email) >= 0);
    }

    void deletionByPassword_data()
    {
        QTest::addColumn<bool>("authenticator");
        QTest::addColumn<QString>("typedPassword");
        QTest::addColumn<QString>("typedCode"); // "now": the current code, with spaces around
        QTest::addColumn<QString>("message");
        QTest::newRow("password") << false << password << QString() << QString();
        QTest::newRow("password and current code") << true << password << "now" << QString();
        QTest::newRow("code missing") << true << password << QString()
                                      << "Enter the six-digit code from your authenticator app.";
        QTest::newRow("five digits") << true << password << "12345" << "invalid";
        QTest::newRow("wrong password") << false << "wrong password" << QString() << "The current password is incorrect.";
    }
    void deletionByPassword()
    {
        QFETCH(bool, authenticator);
        QFETCH(QString, typedPassword);
        QFETCH(QString, typedCode);
        QFETCH(QString, message);
        Fixture f;
        QVERIFY(f.signInByEmail());
        if (authenticator)
            QVERIFY(!f.service->authenticators()->requireAuthenticator(email).isEmpty());
        const QString code = typedCode == QLatin1String("now")
            ? QStringLiteral(" ") + f.service->authenticators()->currentAuthenticatorCode(email) + QStringLiteral("\n")
            : typedCode;
        auto result = started(f.auth->deleteAccount(typedPassword, code));
        QVERIFY(QTest::qWaitFor([&] { return result->has_value(); }, waitMs));
        const bool deleted = message.isEmpty();
        QCOMPARE(**result, deleted);
        QCOMPARE(f.auth->isSignedIn(), !deleted);
        QCOMPARE(f.service->availableCredits(email) < 0, deleted);
        QVERIFY(!f.auth->isLoading());
        if (deleted) {
            QCOMPARE(*f.auth->authNotice(), QStringLiteral("Your Qorvel account and cloud credits were permanently deleted."));
            QVERIFY(!f.auth->authError());
            QVERIFY(!f.hasStoredSession());
            QVERIFY(f.events.contains(QorvelDiagnosticEvent::accountDeletionSucceeded));
            if (authenticator)
                QCOMPARE(f.service->requests().last().json().value("mfaCode").toString(),
                         QString::fromLatin1(f.service->redacted(code.trimmed().toUtf8())));
        } else {
            QVERIFY(f.auth->authError().has_value());
            if (message != QLatin1String("invalid"))
                QCOMPARE(*f.auth->authError(), message);
            QVERIFY(f.events.contains(QorvelDiagnosticEvent::accountDeletionFailed));
        }
    }

    void googleDeletion_data()
    {
        QTest::addColumn<bool>("authenticator");
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("cancelAtBrowser");
        QTest::addColumn<bool>("promptCancelled");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("consent") << false << int(FollowingBrowser::Answer::allow) << false << false << true;
        QTest::newRow("consent and authenticator code") << true << int(FollowingBrowser::Answer::allow) << false << false << true;
        QTest::newRow("cancelled at the browser step") << false << int(FollowingBrowser::Answer::none) << true << false << false;
        QTest::newRow("prompt cancelled") << true << int(FollowingBrowser::Answer::allow) << false << true << false;
    }
    void googleDeletion()
    {
        QFETCH(bool, authenticator);
        QFETCH(int, answer);
        QFETCH(bool, cancelAtBrowser);
        QFETCH(bool, promptCancelled);
        QFETCH(bool, deleted);
        Fixture f;
        QVERIFY(f.signInWithGoogle());
        if (authenticator) {
            QVERIFY(!f.service->authenticators()->requireAuthenticator(googleEmail).isEmpty());
            if (!promptCancelled)
                f.typedCodes << f.service->authenticators()->currentAuthenticatorCode(googleEmail);
        }
        f.events.clear();
        f.browser.answer = FollowingBrowser::Answer(answer);
        auto result = started(f.auth->deleteGoogleAccount());
        if (cancelAtBrowser) {
            QVERIFY(QTest::qWaitFor([&] { return f.browser.pageStatus == 200; }, waitMs));
            QVERIFY(f.auth->canCancelAccountDeletion());
            f.auth->cancelAccountDeletion();
            QVERIFY(!f.auth->isLoading());
            QVERIFY(!f.presenter->isWaiting());
        }
        QVERIFY(QTest::qWaitFor([&] { return result->has_value(); }, waitMs));
        QCOMPARE(**result, deleted);
        QCOMPARE(f.service->availableCredits(googleEmail) < 0, deleted);
        QCOMPARE(f.auth->isSignedIn(), !deleted);
        QCOMPARE(f.prompts, authenticator ? 1 : 0);
        QVERIFY(!f.auth->isLoading());
        QVERIFY(!f.auth->canCancelAccountDeletion());
        QVERIFY(!f.auth->authError());
        if (!deleted) {
            QVERIFY(f.events.isEmpty());
            QCOMPARE(f.service->count(QStringLiteral("delete_google_account")), 0);
        }
    }
};

QTEST_MAIN(TestBrowserFlowsService)
#include "tst_browser_flows_service.moc"
