#include "AccountsTestSupport.h"

#include "model/NetworkError.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using namespace qorvel;
using test::started;

namespace {

QJsonObject bodyOf(const HttpRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

const QString networkSentence = QStringLiteral("Check your internet connection, then try again.");
const QString secureStorageSentence =
    QStringLiteral("Qorvel could not securely save your session. Unlock your keyring, then sign in again.");
const QString incompleteSentence = QStringLiteral("Qorvel received an incomplete sign-in response. Try again.");

} // namespace

// The account service: authorization, renewal, invalidation and the e-mail flows, over fakes.
class TestAuthService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsWithTheStoredSessionAndSendsNothing()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), -5000));
        QVERIFY(f.auth->isSignedIn());
        QCOMPARE(f.auth->displayEmail(), QStringLiteral("ada@example.com"));
        QVERIFY(f.transport.requests.isEmpty());

        // The first bearer renews the long-expired session.
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::optional<QString>("Bearer access-2"));
        const HttpRequest &request = f.transport.requests.first();
        QCOMPARE(request.method, QByteArray("POST"));
        QCOMPARE(request.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(request.header("Authorization").isEmpty());
        QCOMPARE(request.timeoutSeconds, 15.0);
        QCOMPARE(bodyOf(request), (QJsonObject{{"action", "refresh"}, {"refreshToken", "refresh-1"}}));
        QCOMPARE(QorvelAuthSession::fromJson(*f.storedBytes())->accessToken, QStringLiteral("access-2"));
    }

    void bearerAroundTheRenewalLeeway()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 91));
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::optional<QString>("Bearer access-1"));
        QVERIFY(f.transport.requests.isEmpty());

        f.wall += 2; // 89 s left
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        const auto authorization = QCoro::waitFor(f.auth->correctionAuthorization());
        QCOMPARE(authorization.bearer, std::optional<QString>("Bearer access-2"));
        QVERIFY(authorization.waitedForRefresh);
        QCOMPARE(f.transport.requests.size(), 1);
    }

    // Two requests asking at once while the session is due share one renewal.
    void concurrentBearersShareOneRenewal()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 30));
        auto first = started(f.auth->authorizationBearer());
        auto second = started(f.auth->authorizationBearer());
        test::drainEvents();
        QCOMPARE(f.transport.requests.size(), 1);
        QVERIFY(f.transport.answerJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"))));
        test::drainEvents();
        QCOMPARE(*first, std::optional<std::optional<QString>>(QStringLiteral("Bearer access-2")));
        QCOMPARE(*second, std::optional<std::optional<QString>>(QStringLiteral("Bearer access-2")));
        QCOMPARE(f.transport.requests.size(), 1);
    }

    void renewalOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("keepsSession");
        QTest::addColumn<QString>("event");
        QTest::addColumn<QString>("error");
        QTest::newRow("400") << 400 << QByteArray(R"({"error":"refresh_token_reused"})") << false << "session_refresh_rejected" << QString();
        QTest::newRow("401 any code") << 401 << QByteArray() << false << "session_refresh_rejected" << QString();
        QTest::newRow("403") << 403 << QByteArray() << true << QString() << "set";
        QTest::newRow("429") << 429 << QByteArray() << true << QString() << "set";
        QTest::newRow("503") << 503 << QByteArray() << true << QString() << "set";
        QTest::newRow("unreadable 200") << 200 << QByteArray("{") << true << QString()
                                         << "Qorvel received an unreadable sign-in response. Try again.";
        QTest::newRow("incomplete 200") << 200 << QByteArray(R"({"accessToken":"x"})") << false << "session_refresh_failed" << QString();
    }
    void renewalOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, keepsSession);
        QFETCH(QString, event);
        QFETCH(QString, error);
        test::AuthFixture f;
        const QorvelAuthSession due = f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10);
        f.makeSignedIn(due);
        f.transport.enqueueJson(status, body);
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::nullopt);
        QCOMPARE(f.auth->isSignedIn(), keepsSession);
        QCOMPARE(f.storedBytes().has_value(), keepsSession);
        QCOMPARE(f.events.isEmpty() ? QString() : rawValue(f.events.last()), event);
        if (error == QStringLiteral("set"))
            QVERIFY(f.auth->authError().has_value());
        else if (error.isEmpty())
            QCOMPARE(f.auth->authError(), std::nullopt);
        else
            QCOMPARE(f.auth->authError(), std::optional(error));
    }

    void renewalTimeOutKeepsTheSession()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10));
        f.transport.enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::timedOut)));
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::nullopt);
        QVERIFY(f.auth->isSignedIn());
        QCOMPARE(f.auth->authError(), std::optional<QString>("Qorvel took too long to refresh your session. Try again."));

        f.transport.enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::notConnectedToInternet)));
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::nullopt);
        QCOMPARE(f.auth->authError(), std::optional(networkSentence));
        QVERIFY(f.events.isEmpty());
    }

    void renewalWithoutRefreshToken()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10));
        // A renewal reply without a refresh token is saved; the following renewal signs out.
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-2"), std::nullopt, 10));
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::optional<QString>("Bearer access-2"));
        // No renewal follows another within the minimum interval, even for a token that lives 10 s.
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::optional<QString>("Bearer access-2"));
        QCOMPARE(f.transport.requests.size(), 1);
        f.wall += QorvelAuthService::minimumRenewalIntervalSeconds;
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::nullopt);
        QCOMPARE(f.transport.requests.size(), 1);
        QVERIFY(!f.auth->isSignedIn());
        QCOMPARE(rawValue(f.events.last()), QStringLiteral("session_refresh_failed"));
    }

    // This computer's clock hours ahead of the service's, or behind it: the token the service gave
    // lives its hour from its arrival here. Asked for every minute of that hour (and a balance and a
    // health check each time), the session is renewed once, shortly before the end, then not again.
    void clockSkewRenewsOncePerToken_data()
    {
        QTest::addColumn<double>("skew");
        QTest::newRow("3 h ahead") << 3.0 * 3600;
        QTest::newRow("3 h behind") << -3.0 * 3600;
        QTest::newRow("in step") << 0.0;
    }
    void clockSkewRenewsOncePerToken()
    {
        QFETCH(double, skew);
        test::AuthFixture f;
        const double service = f.wall;
        f.wallSkew = skew;
        f.wall = service + skew;
        f.make();
        // The service's reply: its own expiry, and the lifetime it gives.
        auto reply = [&](const QString &access, const QString &refresh, double serviceNow) {
            return QJsonDocument(QJsonObject{{QStringLiteral("accessToken"), access},
                                             {QStringLiteral("refreshToken"), refresh},
                                             {QStringLiteral("expiresAt"), serviceNow + 3600},
                                             {QStringLiteral("expiresIn"), 3600},
                                             {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), QStringLiteral("user-1")},
                                                                                  {QStringLiteral("email"), QStringLiteral("ada@example.com")}}}})
                .toJson(QJsonDocument::Compact);
        };
        QCOMPARE(f.auth->save(*QorvelAuthResponse::decode(reply(QStringLiteral("access-1"), QStringLiteral("refresh-1"), service)),
                              false),
                 QorvelAuthService::SaveOutcome::saved);
        f.transport.enqueueJson(200, reply(QStringLiteral("access-2"), QStringLiteral("refresh-2"), service + 3540));
        QStringList bearers;
        for (int minute = 0; minute < 110; ++minute) {
            bearers << QCoro::waitFor(f.auth->authorizationBearer()).value_or(QStringLiteral("none"));
            f.wall += 60;
        }
        QCOMPARE(f.transport.requests.size(), 1);
        QVERIFY(f.auth->isSignedIn());
        // Due 90 s before the hour is over: the 59th minute's request renews it.
        QCOMPARE(bearers.indexOf(QStringLiteral("Bearer access-2")), 59);
        QCOMPARE(bearers.count(QStringLiteral("Bearer access-2")), 51);
    }

    // A session kept from an earlier run has only the service's expiry: with the clock hours ahead
    // it looks expired, and is renewed once; the renewed token is then judged by its lifetime.
    void storedSessionUnderSkewRenewsOnce()
    {
        test::AuthFixture f;
        const double service = f.wall;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 1800));
        f.wallSkew = 3 * 3600;
        f.wall = service + f.wallSkew;
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2"), 3600));
        for (int i = 0; i < 30; ++i) {
            QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::optional<QString>("Bearer access-2"));
            f.wall += 60;
        }
        QCOMPARE(f.transport.requests.size(), 1);
    }

    void renewalReplyAfterSignOutIsDropped()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10));
        const QUuid generation = f.auth->loginGeneration();
        auto bearer = started(f.auth->authorizationBearer());
        test::drainEvents();
        QVERIFY(f.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1")));
        QVERIFY(f.auth->loginGeneration() != generation);
        f.transport.answerJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        test::drainEvents();
        QCOMPARE(*bearer, std::optional<std::optional<QString>>(std::optional<QString>()));
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(!f.storedBytes());
        QCOMPARE(f.transport.requests.size(), 1);
    }

    void rejectionsAndStaleHeaders()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session());
        // A 401 to a stale header: no renewal of its own, the current bearer comes back.
        QCOMPARE(QCoro::waitFor(f.auth->authorizationAfterRejection(QStringLiteral("Bearer old"))),
                 std::optional<QString>("Bearer access-1"));
        QVERIFY(f.transport.requests.isEmpty());
        QVERIFY(f.events.isEmpty());
        QVERIFY(!f.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer old")));

        // A 401 to the current header renews once.
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        QCOMPARE(QCoro::waitFor(f.auth->authorizationAfterRejection(QStringLiteral("Bearer access-1"))),
                 std::optional<QString>("Bearer access-2"));
        QCOMPARE(rawValue(f.events.last()), QStringLiteral("session_recovery_attempted"));

        int applied = 0;
        f.auth->applyIfCurrentAuthorization(QStringLiteral("Bearer access-1"), [&] { ++applied; });
        QCOMPARE(applied, 0);
        f.auth->applyIfCurrentAuthorization(QStringLiteral("bearer access-2"), [&] { ++applied; });
        QCOMPARE(applied, 1);
        QVERIFY(!f.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1")));
        QVERIFY(f.auth->isSignedIn());
    }

    void deadSessionRepliesToAuthorizedCalls()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session());
        const QMap<QString, QString> signOut{{"action", "sign_out"}};
        f.transport.enqueueJson(401, R"({"error":"invalid_credentials"})");
        QVERIFY(test::authErrorOf(f.auth->requestAuth(signOut, QStringLiteral("Bearer access-1"))));
        QVERIFY(f.auth->isSignedIn());

        // Without "Authorization" nothing is cleared, whatever the code.
        f.transport.enqueueJson(401, R"({"error":"session_invalid"})");
        QVERIFY(test::authErrorOf(f.auth->requestAuth(signOut, std::nullopt)));
        QVERIFY(f.auth->isSignedIn());

        f.transport.enqueueJson(401, R"({"error":"session_invalid"})");
        const auto error = test::authErrorOf(f.auth->requestAuth(signOut, QStringLiteral("Bearer access-1")));
        QVERIFY(error);
        QCOMPARE(error->status(), 401);
        QCOMPARE(error->code(), std::optional<QString>("session_invalid"));
        QVERIFY(!f.auth->isSignedIn());
        QCOMPARE(rawValue(f.events.last()), QStringLiteral("session_request_rejected"));
        QCOMPARE(f.transport.requests.last().header("Authorization"), QByteArray("Bearer access-1"));
    }

    void replyStatuses()
    {
        test::AuthFixture f;
        f.make();
        const QMap<QString, QString> payload{{"action", "x"}};
        f.transport.enqueue(HttpResponse{204, {}, {}});
        auto error = test::authErrorOf(f.auth->requestAuth(payload, std::nullopt));
        QVERIFY(error);
        QCOMPARE(error->status(), 204);
        QCOMPARE(error->code(), std::nullopt);
        // A redirect is an answer like any other failure, never followed.
        f.transport.enqueue(HttpResponse{302, {{"Location", "https://elsewhere.example/"}}, {}});
        QCOMPARE(test::authErrorOf(f.auth->requestAuth(payload, std::nullopt))->status(), 302);
        f.transport.enqueueJson(500, "<html>");
        QCOMPARE(test::authErrorOf(f.auth->requestAuth(payload, std::nullopt))->code(), std::nullopt);
        f.transport.enqueueJson(200, R"({"expiresIn":"3600"})");
        const std::exception_ptr unreadable = test::thrownBy(f.auth->requestAuth(payload, std::nullopt));
        QCOMPARE(QorvelAuthService::userFacingError(unreadable, UserFacingErrorCatalog::AuthenticationOperation::signIn),
                 QStringLiteral("Qorvel received an unreadable sign-in response. Try again."));

        QorvelAuthService unconfigured;
        error = test::authErrorOf(unconfigured.requestAuth(payload, std::nullopt));
        QVERIFY(error);
        QCOMPARE(error->kind(), QorvelAuthError::Kind::invalidEndpoint);
        QCOMPARE(f.transport.requests.size(), 4);
    }

    void savingReplies()
    {
        test::AuthFixture f;
        f.make();
        QorvelAuthResponse reply = *QorvelAuthResponse::decode(
            R"({"accessToken":"a","expiresIn":3600,"expiresAt":1900000000.5,"user":{"id":"u","email":"e","provider":"Google"}})");
        QCOMPARE(f.auth->save(reply, false), QorvelAuthService::SaveOutcome::saved);
        QCOMPARE(f.auth->session()->expiresAt, std::optional<double>(1900000000.5));
        QVERIFY(!f.auth->isGoogleSession());

        reply.expiresAt.reset();
        reply.user->provider = QStringLiteral("google");
        QCOMPARE(f.auth->save(reply, true), QorvelAuthService::SaveOutcome::saved);
        QCOMPARE(f.auth->session()->expiresAt, std::optional<double>(f.wall + 3600));
        QVERIFY(f.auth->isGoogleSession());

        reply.expiresIn.reset();
        reply.user->provider.reset();
        QCOMPARE(f.auth->save(reply, true), QorvelAuthService::SaveOutcome::saved);
        QCOMPARE(f.auth->session()->expiresAt, std::nullopt);
        QVERIFY(!f.auth->isGoogleSession());

        // A reply lacking the e-mail changes nothing.
        const auto before = f.auth->session();
        const QUuid generation = f.auth->loginGeneration();
        reply.user->email.reset();
        QCOMPARE(f.auth->save(reply, false), QorvelAuthService::SaveOutcome::incomplete);
        QCOMPARE(f.auth->session(), before);
        QCOMPARE(f.auth->loginGeneration(), generation);
    }

    void failedStoreSignsOutWithTheSecureStorageSentence()
    {
        test::AuthFixture f;
        f.make();
        f.secrets.putError = QStringLiteral("locked");
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
        // Nothing may show the user signed in for a session that will be gone at the next start.
        QList<bool> published;
        QObject::connect(f.auth.get(), &QorvelAuthService::sessionChanged, f.auth.get(),
                         [&] { published.append(f.auth->isSignedIn()); });
        const QUuid generation = f.auth->loginGeneration();
        QVERIFY(!QCoro::waitFor(f.auth->signIn(QStringLiteral("ada@example.com"), QStringLiteral("pw"))));
        QCOMPARE(published, QList<bool>{});
        QCOMPARE(f.auth->loginGeneration(), generation);
        QVERIFY(!f.auth->isSignedIn());
        QCOMPARE(f.auth->authError(), std::optional(secureStorageSentence));
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionPersistenceFailed});
        QVERIFY(!f.auth->isLoading());
    }

    // A renewal the keyring refuses to store ends the session, as a refused renewal does, and the
    // renewed token is never published.
    void failedStoreOfARenewalSignsOut()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10));
        f.secrets.putError = QStringLiteral("locked");
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        QList<std::optional<QString>> published;
        QObject::connect(f.auth.get(), &QorvelAuthService::sessionChanged, f.auth.get(), [&] {
            published.append(f.auth->session() ? std::optional(f.auth->session()->accessToken) : std::nullopt);
        });
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::nullopt);
        QCOMPARE(published, (QList<std::optional<QString>>{std::nullopt}));
        QVERIFY(!f.auth->isSignedIn());
        QCOMPARE(f.events, (QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionPersistenceFailed,
                                                         QorvelDiagnosticEvent::sessionRefreshFailed}));
        QVERIFY(!f.storedBytes());
    }

    // A sign-out whose keyring delete fails is reported and does not come back at the next start.
    void failedDeleteIsReportedAndTheSessionStaysGone()
    {
        test::AuthFixture f;
        f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10));
        f.secrets.removeError = QStringLiteral("locked");
        f.transport.enqueueJson(401, R"({"error":"refresh_token_not_found"})");
        QCOMPARE(QCoro::waitFor(f.auth->authorizationBearer()), std::nullopt);
        QVERIFY(!f.auth->isSignedIn());
        QVERIFY(f.events.contains(QorvelDiagnosticEvent::sessionPersistenceFailed));
        QVERIFY(f.storedBytes().has_value());
        f.make();
        QVERIFY(!f.auth->isSignedIn());
    }

    void proactiveBuildsWaitForARenewalInFlight()
    {
        for (const bool proactive : {true, false}) {
            test::AuthFixture f;
            f.makeSignedIn(f.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 10), proactive);
            auto renewal = started(f.auth->authorizationBearer());
            test::drainEvents();
            f.wall -= 100; // the token is no longer due for the second caller
            auto bearer = started(f.auth->authorizationBearer());
            test::drainEvents();
            QCOMPARE(bearer->has_value(), !proactive);
            f.transport.answerJson(500, {});
            test::drainEvents();
            QCOMPARE(*renewal, std::optional<std::optional<QString>>(std::optional<QString>()));
            QCOMPARE(*bearer, proactive ? std::optional<std::optional<QString>>(std::optional<QString>())
                                        : std::optional<std::optional<QString>>(QStringLiteral("Bearer access-1")));
        }
    }

    // E-mail accounts --------------------------------------------------------------------------

    void signUpAwaitingConfirmation()
    {
        test::AuthFixture f;
        f.make();
        f.transport.enqueueJson(200, R"({"emailConfirmationRequired":true})");
        QVERIFY(!QCoro::waitFor(f.auth->signUp(QStringLiteral("  ada@example.com\n"), QStringLiteral(" pw "))));
        QCOMPARE(f.auth->awaitingConfirmationEmail(), std::optional<QString>("ada@example.com"));
        QVERIFY(f.auth->prefersSignInMode());
        QCOMPARE(f.auth->authNotice(), std::optional<QString>("Confirmation email sent. Click Confirm email in your inbox; Qorvel will sign you in automatically."));
        QVERIFY(f.events.isEmpty());
        const QJsonObject body = bodyOf(f.transport.requests.first());
        QCOMPARE(body, (QJsonObject{{"action", "sign_up"}, {"email", "  ada@example.com\n"}, {"password", " pw "},
                                    {"installationId", "0b6f3a52-3b8e-4d6c-9d1e-5c2f0a7b8e11"}}));

        // The confirmation completion sends the trimmed address and the password as typed.
        f.transport.enqueueJson(200, test::sessionReply(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
        QVERIFY(QCoro::waitFor(f.auth->completePendingEmailConfirmation(true, 50)));
        QCOMPARE(bodyOf(f.transport.requests.last()).value("email").toString(), QStringLiteral("ada@example.com"));
        QCOMPARE(bodyOf(f.transport.requests.last()).value("password").toString(), QStringLiteral(" pw "));
        QVERIFY(f.auth->isSignedIn());
        QCOMPARE(f.auth->awaitingConfirmationEmail(), std::nullopt);
        QVERIFY(!f.auth->prefersSignInMode());
        QCOMPARE(f.auth->authNotice(), std::nullopt);
        QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionSignedIn});
    }

    void signUpAndSignInFailures_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("prefersSignIn");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("failureEvent");
        QTest::newRow("incomplete") << "sign_up" << 200 << QByteArray(R"({"emailConfirmationRequired":false})") << false << incompleteSentence << false;
        QTest::newRow("sign-up exists") << "sign_up" << 409 << QByteArray(R"({"error":"account_already_exists"})") << true << QString() << true;
        QTest::newRow("sign-in exists") << "sign_in" << 409 << QByteArray(R"({"error":"account_already_exists"})") << false << QString() << true;
    }
    void signUpAndSignInFailures()
    {
        QFETCH(QString, action);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, prefersSignIn);
        QFETCH(QString, error);
        QFETCH(bool, failureEvent);
        test::AuthFixture f;
        f.make();
        f.transport.enqueueJson(status, body);
        const bool signedIn = action == QStringLiteral("sign_up")
            ? QCoro::waitFor(f.auth->signUp(QStringLiteral("a@b.c"), QStringLiteral("pw")))
            : QCoro::waitFor(f.auth->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        QVERIFY(!signedIn);
        QCOMPARE(f.auth->prefersSignInMode(), prefersSignIn);
        QVERIFY(f.auth->authError().has_value());
        if (!error.isEmpty())
            QCOMPARE(*f.auth->authError(), error);
        QCOMPARE(f.events.contains(QorvelDiagnosticEvent::sessionSignInFailed), failureEvent);
        QVERIFY(!f.auth->isLoading());
    }

    void quietAttemptsAreLimited()
    {
        test::AuthFixture f;
        f.make();
        f.transport.enqueueJson(200, R"({"emailConfirmationRequired":true})");
        QCoro::waitFor(f.auth->signUp(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        const QString notice = *f.auth->authNotice();
        // True when the attempt sent a request (answered: still unconfirmed).
        const auto attempt = [&](bool fromCallback, double uptime) {
            auto result = started(f.auth->completePendingEmailConfirmation(fromCallback, uptime));
            test::drainEvents();
            const bool sent = f.transport.waiting() > 0;
            if (sent)
                f.transport.answerJson(400, R"({"error":"email_not_confirmed"})");
            test::drainEvents();
            return sent;
        };
        QVERIFY(attempt(false, 100));
        QVERIFY(!attempt(false, 103));
        QVERIFY(attempt(false, 106.5));
        for (double uptime : {200.0, 300.0, 400.0, 500.0})
            QVERIFY(attempt(false, uptime));
        QVERIFY(!attempt(false, 900)); // the seventh
        // Quiet attempts show nothing; the link is never refused and says what to do.
        QCOMPARE(f.auth->authNotice(), std::optional(notice));
        QCOMPARE(f.auth->authError(), std::nullopt);
        QVERIFY(attempt(true, 501));
        QCOMPARE(f.auth->authNotice(), std::optional<QString>("Confirm your email address in your inbox, then return to Qorvel."));
        QCOMPARE(f.auth->authError(), std::nullopt);
        QVERIFY(f.events.isEmpty());
        QCOMPARE(f.transport.requests.size(), 1 + 7);
    }

    void confirmationCompletionFailures_data()
    {
        QTest::addColumn<bool>("fromCallback");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("unconfirmed");
        QTest::newRow("link, 400 supabase") << true << 400 << QByteArray(R"({"error":"supabase_auth_request_failed"})") << true;
        QTest::newRow("link, 500 supabase") << true << 500 << QByteArray(R"({"error":"supabase_auth_request_failed"})") << false;
        QTest::newRow("quiet, 500") << false << 500 << QByteArray() << false;
    }
    void confirmationCompletionFailures()
    {
        QFETCH(bool, fromCallback);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, unconfirmed);
        test::AuthFixture f;
        f.make();
        f.transport.enqueueJson(200, R"({"emailConfirmationRequired":true})");
        QCoro::waitFor(f.auth->signUp(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        f.transport.enqueueJson(status, body);
        QVERIFY(!QCoro::waitFor(f.auth->completePendingEmailConfirmation(fromCallback, 100)));
        QVERIFY(f.auth->awaitingConfirmationEmail().has_value());
        if (!fromCallback) {
            QCOMPARE(f.auth->authError(), std::nullopt);
            QVERIFY(f.events.isEmpty());
        } else if (unconfirmed) {
            QCOMPARE(f.auth->authError(), std::nullopt);
        } else {
            QVERIFY(f.auth->authError().has_value());
            QCOMPARE(f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionSignInFailed});
        }
    }

    void completionSendsNothingWhenItCannotApply()
    {
        test::AuthFixture f;
        f.make();
        QVERIFY(!QCoro::waitFor(f.auth->completePendingEmailConfirmation(true, 1))); // nothing pending
        f.makeSignedIn(f.session());
        QVERIFY(!QCoro::waitFor(f.auth->completePendingEmailConfirmation(true, 1)));
        test::AuthFixture g;
        g.make(false, true); // the test backend's own sign-in
        QVERIFY(!QCoro::waitFor(g.auth->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
        QVERIFY(f.transport.requests.isEmpty());
        QVERIFY(g.transport.requests.isEmpty());
    }

    void emailActionsAndTheBusyGuard()
    {
        test::AuthFixture f;
        f.make();
        f.transport.enqueueJson(200, "{}");
        QVERIFY(QCoro::waitFor(f.auth->resendConfirmation(QStringLiteral("a@b.c"))));
        QCOMPARE(f.auth->authNotice(), std::optional<QString>("If this address has a pending account, a new confirmation email has been sent."));
        QCOMPARE(bodyOf(f.transport.requests.last()), (QJsonObject{{"action", "resend_confirmation"}, {"email", "a@b.c"}}));

        f.transport.enqueueError(std::make_exception_ptr(NetworkError(URLErrorCode::timedOut)));
        QVERIFY(!QCoro::waitFor(f.auth->requestPasswordReset(QStringLiteral("a@b.c"))));
        QCOMPARE(f.auth->authError(), std::optional<QString>("Qorvel took too long to send the email. Try again."));
        QCOMPARE(f.auth->authNotice(), std::nullopt);

        // A second tap while the first request runs does nothing.
        auto first = started(f.auth->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw")));
        test::drainEvents();
        QVERIFY(f.auth->isLoading());
        QVERIFY(!QCoro::waitFor(f.auth->signIn(QStringLiteral("a@b.c"), QStringLiteral("pw"))));
        QVERIFY(!QCoro::waitFor(f.auth->resendConfirmation(QStringLiteral("a@b.c"))));
        QCOMPARE(f.transport.requests.size(), 3);
        f.transport.answerJson(200, test::sessionReply(QStringLiteral("access-1"), QStringLiteral("refresh-1")));
        test::drainEvents();
        QCOMPARE(*first, std::optional<bool>(true));
        QVERIFY(!f.auth->isLoading());
        QCOMPARE(f.events.last(), QorvelDiagnosticEvent::sessionSignedIn);
    }
};

QTEST_GUILESS_MAIN(TestAuthService)
#include "tst_auth_service.moc"
