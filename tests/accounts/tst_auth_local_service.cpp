#include "AccountsTestSupport.h"

#include "server/LocalQorvelService.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QtHttpTransport.h"
#include "model/NetworkError.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace qorvel;
using server::LocalQorvelService;
using server::ScriptedReply;

namespace {

const QString email = QStringLiteral("ada@example.com");
const QString password = QStringLiteral("correct horse battery");

// Every message Qt logs while a test runs, to look for secrets in.
QStringList *capturedLog = nullptr;
QtMessageHandler previousHandler = nullptr;
void captureMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (capturedLog)
        capturedLog->append(QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') + message);
    previousHandler(type, context, message);
}

// The account service against the local service over HTTPS, trusting the service's CA; time-outs on
// virtual time, which moves only when a test says so.
struct Live {
    QTemporaryDir dir;
    LocalQorvelService service{LocalQorvelService::Options{dir.filePath(QStringLiteral("service"))}};
    test::VirtualTime time{0};
    std::unique_ptr<QtHttpTransport> https;
    test::AuthFixture f;

    Live()
    {
        QString error;
        service.setRequestLogging(true);
        if (!service.start(&error))
            qFatal("local service did not start: %s", qPrintable(error));
        https = std::make_unique<QtHttpTransport>(time, time, QtHttpTransport::Options{service.caCertificates()});
        f.network = https.get();
        f.authURL = service.authUrl();
    }
    // Signs in through the service; the session expires `lifetime` seconds after it was saved.
    void signIn(int lifetime = 3600)
    {
        QVERIFY(service.createConfirmedUser(email, password));
        service.setAccessTokenLifetime(lifetime);
        f.make();
        QVERIFY(QCoro::waitFor(f.auth->signIn(email, password)));
        QVERIFY(f.auth->isSignedIn());
        service.clearRequests();
    }
};

} // namespace

class TestAuthLocalService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void concurrentBearersOnADueSessionMakeOneRefresh()
    {
        Live live;
        live.signIn();
        live.f.wall += 3600 - 30; // due
        auto first = test::started(live.f.auth->authorizationBearer());
        auto second = test::started(live.f.auth->correctionAuthorization());
        QTRY_VERIFY(first->has_value() && second->has_value());
        QCOMPARE(live.service.count(QStringLiteral("refresh")), 1);
        const QString renewed = QStringLiteral("Bearer ") + live.f.auth->session()->accessToken;
        QCOMPARE(**first, std::optional(renewed));
        QCOMPARE((*second)->bearer, std::optional(renewed));
        QVERIFY((*second)->waitedForRefresh);
        // The renewed session is the one stored.
        QCOMPARE(QorvelAuthSession::fromJson(*live.f.storedBytes()), live.f.auth->session());
    }

    void refusedRefreshSignsOutAndEmptiesTheStore_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("400") << 400;
        QTest::newRow("401") << 401;
    }
    void refusedRefreshSignsOutAndEmptiesTheStore()
    {
        QFETCH(int, status);
        Live live;
        live.signIn();
        live.f.wall += 3600;
        live.service.script(QStringLiteral("refresh"), ScriptedReply{status, R"({"error":"refresh_token_not_found"})"});
        QCOMPARE(QCoro::waitFor(live.f.auth->authorizationBearer()), std::nullopt);
        QVERIFY(!live.f.auth->isSignedIn());
        QVERIFY(!live.f.storedBytes());
        QCOMPARE(live.f.events.last(), QorvelDiagnosticEvent::sessionRefreshRejected);
        QCOMPARE(live.f.auth->authError(), std::nullopt);
    }

    // The reply never comes: the transport's own time-out ends it, as a time-out.
    void timeOutKeepsTheSession()
    {
        Live live;
        live.signIn();
        live.f.wall += 3600;
        live.service.script(QStringLiteral("refresh"), ScriptedReply{200, {}, {}, true});
        auto bearer = test::started(live.f.auth->authorizationBearer());
        QTRY_COMPARE(live.service.count(QStringLiteral("refresh")), 1);
        QVERIFY(!bearer->has_value());
        live.time.advance(QorvelAuthService::requestTimeoutSeconds);
        QTRY_VERIFY(bearer->has_value());
        QCOMPARE(**bearer, std::nullopt);
        QVERIFY(live.f.auth->isSignedIn());
        QVERIFY(live.f.storedBytes().has_value());
        QCOMPARE(live.f.auth->authError(), std::optional<QString>("Qorvel took too long to refresh your session. Try again."));
    }

    void failedStoreGivesTheSecureStorageSentence()
    {
        Live live;
        QVERIFY(live.service.createConfirmedUser(email, password));
        live.f.make();
        live.f.secrets.putError = QStringLiteral("The keyring is locked");
        QVERIFY(!QCoro::waitFor(live.f.auth->signIn(email, password)));
        QVERIFY(!live.f.auth->isSignedIn());
        QCOMPARE(live.f.auth->authError(),
                 std::optional<QString>("Qorvel could not securely save your session. Unlock your keyring, then sign in again."));
        QCOMPARE(live.f.events, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionPersistenceFailed});
    }

    void redirectIsNotFollowed()
    {
        Live live;
        live.f.make();
        live.service.script(QStringLiteral("sign_in"),
                            ScriptedReply{302, {}, {{"Location", live.service.baseUrl().toString().toUtf8() + "/elsewhere"}}});
        const auto error = test::authErrorOf(live.f.auth->requestAuth({{"action", "sign_in"}}, std::nullopt));
        QVERIFY(error);
        QCOMPARE(error->status(), 302);
        QCOMPARE(live.service.requests().size(), 1);
    }

    void serverCertificateFromAnotherAuthorityIsRefused()
    {
        Live live;
        QtHttpTransport untrusting(live.time, live.time);
        live.f.network = &untrusting;
        live.f.make();
        const std::exception_ptr error = test::thrownBy(live.f.auth->requestAuth({{"action", "sign_in"}}, std::nullopt));
        try {
            std::rethrow_exception(error);
        } catch (const NetworkError &failure) {
            QCOMPARE(failure.code(), URLErrorCode::serverCertificateUntrusted);
        } catch (...) {
            QFAIL("not a network error");
        }
        QVERIFY(live.service.requests().isEmpty());
        QCOMPARE(QorvelAuthService::userFacingError(error, UserFacingErrorCatalog::AuthenticationOperation::signIn),
                 QStringLiteral("Qorvel could not establish a secure connection. Check your computer's date and network, then try again."));
    }

    // Sign-up, the confirmation link, then the quiet attempts on returning to the application; the
    // logs and the diagnostics export never hold a token, the password or the link.
    void signUpConfirmAndQuietSignIn()
    {
        QStringList log;
        capturedLog = &log;
        previousHandler = qInstallMessageHandler(captureMessage);
        QTemporaryDir diagnosticsDir;
        test::FakeWallClock clock;
        QorvelDiagnostics diagnostics(
            [&] {
                return QorvelDiagnosticLogStore(diagnosticsDir.path(), QStringLiteral("1.0"), QStringLiteral("1"), {6, 1, 0});
            },
            clock, QStringLiteral("test.diagnostics"));

        Live live;
        live.f.make();
        QList<QorvelDiagnosticEvent> recorded;
        // Events go to the real diagnostics log too.
        const auto forward = [&] {
            for (; !live.f.events.isEmpty(); live.f.events.removeFirst()) {
                diagnostics.record(live.f.events.first());
                recorded << live.f.events.first();
            }
        };

        QVERIFY(!QCoro::waitFor(live.f.auth->signUp(email, password)));
        forward();
        QCOMPARE(live.f.auth->awaitingConfirmationEmail(), std::optional(email));
        QCOMPARE(live.service.outbox().size(), 1);
        const QUrl link = live.service.outbox().first().link;

        QVERIFY(!QCoro::waitFor(live.f.auth->completePendingEmailConfirmation(false, 100)));
        QVERIFY(live.service.confirm(link));
        QVERIFY(!QCoro::waitFor(live.f.auth->completePendingEmailConfirmation(false, 103)));
        QVERIFY(QCoro::waitFor(live.f.auth->completePendingEmailConfirmation(false, 106.5)));
        forward();
        QCOMPARE(live.service.count(QStringLiteral("sign_in")), 2);
        QVERIFY(live.f.auth->isSignedIn());
        QCOMPARE(live.f.auth->displayEmail(), email);
        QCOMPARE(recorded, QList<QorvelDiagnosticEvent>{QorvelDiagnosticEvent::sessionSignedIn});

        // Renewal, then a refused renewal that clears the session.
        QStringList secrets{password, link.toString(), link.query()};
        secrets << live.f.auth->session()->accessToken << *live.f.auth->session()->refreshToken;
        live.f.wall += 3600;
        QVERIFY(QCoro::waitFor(live.f.auth->authorizationBearer()));
        secrets << live.f.auth->session()->accessToken << *live.f.auth->session()->refreshToken;
        live.f.wall += 3600;
        live.service.script(QStringLiteral("refresh"), ScriptedReply{401, R"({"error":"refresh_token_not_found"})"});
        QCOMPARE(QCoro::waitFor(live.f.auth->authorizationBearer()), std::nullopt);
        forward();
        QVERIFY(!live.f.auth->isSignedIn());

        const QString exported = diagnosticsDir.filePath(QStringLiteral("export.txt"));
        QCOMPARE(diagnostics.exportTo(exported), std::nullopt);
        QFile file(exported);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(file.readAll()) + log.join(QLatin1Char('\n'));
        QVERIFY(text.contains(QStringLiteral("session_refresh_rejected")));
        for (const QString &secret : std::as_const(secrets)) {
            if (!secret.isEmpty())
                QVERIFY2(!text.contains(secret), qPrintable(QStringLiteral("a secret reached the logs")));
        }
        qInstallMessageHandler(previousHandler);
        capturedLog = nullptr;
    }
};

QTEST_GUILESS_MAIN(TestAuthLocalService)
#include "tst_auth_local_service.moc"
