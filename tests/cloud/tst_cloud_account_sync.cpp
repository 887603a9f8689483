// The balance, health and cloud-state synchronisation, and the renewal a correction plans, over a
// scripted transport.
#include "CloudTestSupport.h"

#include "cloud/CloudHealthChecker.h"

#include <QTest>

using namespace qorvel;
using namespace qorvel::test;

class TestCloudAccountSync : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Two overlapping refreshes: only the later one publishes, and the flag stays on until it ends.
    void overlappingBalanceRefreshes()
    {
        CloudFixture f;
        f.make();
        auto first = run(f.cloud->refreshAccount());
        auto second = run(f.cloud->refreshAccount());
        drainEvents();
        QCOMPARE(f.fake->waiting(), 2);
        QVERIFY(f.cloud->isRefreshingAccount());
        const HttpRequest &request = f.fake->requests.first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.url, f.endpoint);
        QCOMPARE(request.headers.size(), 1);
        QCOMPARE(request.timeoutSeconds, 10.0);

        f.fake->answerJson(200, "{\"balanceCredits\":1,\"reservedCredits\":0,\"availableCredits\":1}");
        drainEvents();
        QVERIFY(first->finished);
        QVERIFY(!f.cloud->account());
        QVERIFY(f.cloud->isRefreshingAccount());
        f.fake->answerJson(200, "{\"balanceCredits\":2,\"reservedCredits\":1,\"availableCredits\":1}");
        drainEvents();
        QVERIFY(second->finished);
        QCOMPARE(accountText(f.cloud->account()), QStringLiteral("2/1/1"));
        QVERIFY(!f.cloud->isRefreshingAccount());
    }

    void balanceRefreshOutcomes_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("unreadable") << 200 << QByteArray("{\"balanceCredits\":1}") << "Qorvel received an unreadable balance. Try again.";
        QTest::newRow("busy") << 429 << QByteArray() << "Balance refresh is temporarily limited. Wait a moment and try again.";
        QTest::newRow("server") << 502 << QByteArray() << "The balance service is temporarily unavailable. Try again shortly.";
        QTest::newRow("other") << 418 << QByteArray() << "Your balance could not be refreshed. Try again.";
    }

    void balanceRefreshOutcomes()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        CloudFixture f;
        f.make();
        f.fake->enqueueJson(status, body);
        auto done = run(f.cloud->refreshAccount());
        drainEvents();
        QVERIFY(done->finished);
        QTEST(f.cloud->loadingError().value_or(QString()), "message");
        QVERIFY(!f.cloud->isRefreshingAccount());
    }

    void balanceAfterSignOut()
    {
        CloudFixture f;
        f.make();
        f.fake->enqueueJson(200, reply("A", ",\"billing\":{\"chargedCredits\":0.01,\"balanceCredits\":4}"));
        f.correct(QStringLiteral("a"));
        drainEvents();
        QVERIFY(f.cloud->account());
        // A 401 after the session was cleared clears the balance and says why.
        auto pending = run(f.cloud->refreshAccount());
        drainEvents();
        f.account.auth->invalidateSessionIfUnauthorized(QStringLiteral("Bearer access-1"));
        f.fake->answerJson(401, "{}");
        drainEvents();
        QVERIFY(pending->finished);
        // The login changed during the send: the reply is dropped like a cancellation.
        QVERIFY(f.cloud->account());

        // Nobody signed in: nothing is sent and the balance goes.
        const int sent = f.fake->requests.size();
        auto signedOut = run(f.cloud->refreshAccount());
        drainEvents();
        QVERIFY(signedOut->finished);
        QCOMPARE(f.fake->requests.size(), sent);
        QVERIFY(!f.cloud->account() && !f.cloud->lastChargedCredits() && !f.cloud->loadingError());
    }

    void synchronisationsCoalesce()
    {
        CloudFixture f;
        f.make();
        auto a = run(f.cloud->synchronizeCloudState(false));
        auto b = run(f.cloud->synchronizeCloudState(false));
        auto c = run(f.cloud->synchronizeCloudState(false));
        drainEvents();
        QCOMPARE(f.fake->requests.size(), 2); // one balance, one health probe
        const HttpRequest &probe = f.fake->requests.at(1);
        QCOMPARE(probe.url.query(), QStringLiteral("action=health"));
        QVERIFY(probe.header("Authorization").isEmpty());

        // A forced call waits for the running one, then runs its own.
        auto forced = run(f.cloud->synchronizeCloudState(true));
        drainEvents();
        QCOMPARE(f.fake->requests.size(), 2);
        f.fake->answerJson(200, "{\"balanceCredits\":1,\"reservedCredits\":0,\"availableCredits\":1}");
        f.fake->answerJson(200, "{}");
        drainEvents();
        QVERIFY(a->finished && b->finished && c->finished);
        QVERIFY(!forced->finished);
        QCOMPARE(f.fake->requests.size(), 4);
        f.fake->answerJson(200, "{\"balanceCredits\":1,\"reservedCredits\":0,\"availableCredits\":1}");
        f.fake->answerJson(503, "{}");
        drainEvents();
        QVERIFY(forced->finished);
        // An unhealthy probe touches nothing the refresh published.
        QCOMPARE(accountText(f.cloud->account()), QStringLiteral("1/0/1"));
        QVERIFY(!f.cloud->loadingError());
    }

    void healthIsProbedOnceInItsInterval()
    {
        CloudFixture f;
        f.make();
        auto sync = [&f](bool force) {
            auto done = run(f.cloud->synchronizeCloudState(force));
            drainEvents();
            while (f.fake->waiting() > 0)
                f.fake->answerJson(200, f.fake->requests.last().url.hasQuery()
                                            ? QByteArray("{}")
                                            : QByteArray("{\"balanceCredits\":1,\"reservedCredits\":0,\"availableCredits\":1}"));
            drainEvents();
            QVERIFY(done->finished);
        };
        auto probes = [&f] {
            return std::count_if(f.fake->requests.cbegin(), f.fake->requests.cend(),
                                 [](const HttpRequest &r) { return r.url.hasQuery(); });
        };
        sync(false);
        QCOMPARE(probes(), 1);
        f.time.advance(100);
        sync(false);
        QCOMPARE(probes(), 1);
        f.time.advance(79.9);
        sync(false);
        QCOMPARE(probes(), 1);
        f.time.advance(0.1);
        sync(false);
        QCOMPARE(probes(), 2);
        sync(true);
        QCOMPARE(probes(), 3);
    }

    void healthProbeIsJoinedAndFailuresAreKept()
    {
        FakeHttpTransport transport;
        VirtualTime time;
        CloudHealthChecker checker(180, transport, time);
        const QUrl url(QStringLiteral("https://service.example/api/correct?action=health"));
        auto first = run(checker.check(url, false));
        auto forced = run(checker.check(url, true));
        drainEvents();
        QCOMPARE(transport.requests.size(), 1); // the forced check joins the probe in flight
        QVERIFY(transport.requests.first().header("Authorization").isEmpty());
        QCOMPARE(transport.requests.first().timeoutSeconds, 5.0);
        transport.answerJson(204, {});
        drainEvents();
        QCOMPARE(first->value, std::optional<bool>(false));
        QCOMPARE(forced->value, std::optional<bool>(false));
        // The failure is reused like a success.
        auto cached = run(checker.check(url, false));
        drainEvents();
        QCOMPARE(cached->value, std::optional<bool>(false));
        QCOMPARE(transport.requests.size(), 1);
    }

    void paymentRejectionSignsOutAndClearsTheBalance()
    {
        CloudFixture f;
        f.make();
        f.fake->enqueueJson(200, reply("A", ",\"billing\":{\"chargedCredits\":0.01,\"balanceCredits\":4}"));
        f.correct(QStringLiteral("a"));
        drainEvents();
        QVERIFY(!f.cloud->invalidateAccountIfUnauthorized(QStringLiteral("Bearer access-0")));
        QVERIFY(f.cloud->account());
        QVERIFY(f.cloud->invalidateAccountIfUnauthorized(QStringLiteral("Bearer access-1")));
        QVERIFY(!f.account.auth->session());
        QVERIFY(!f.cloud->account() && !f.cloud->lastChargedCredits());
    }

    // A successful correction plans the next renewal: one due in 100 s is renewed at once.
    void successPlansProactiveRenewal()
    {
        CloudFixture f;
        f.account.makeSignedIn(f.account.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 100), true);
        f.make();
        f.fake->enqueueJson(200, reply("A."));
        f.account.transport.enqueueJson(200, sessionReply(QStringLiteral("access-2"), QStringLiteral("refresh-2")));
        auto outcome = f.correct(QStringLiteral("a"));
        drainEvents();
        QVERIFY(!outcome->error);
        f.account.time.runUntilIdle();
        drainEvents();
        QCOMPARE(f.account.lastAction(), QStringLiteral("refresh"));
        QCOMPARE(f.account.auth->session()->accessToken, QStringLiteral("access-2"));

        // A failed correction plans nothing.
        CloudFixture g;
        g.account.makeSignedIn(g.account.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), 100), true);
        g.make();
        g.fake->enqueueJson(500, "{}");
        g.correct(QStringLiteral("a"));
        drainEvents();
        g.account.time.runUntilIdle();
        QVERIFY(g.account.transport.requests.isEmpty());
    }

    void renewalIsPlannedOnlyWithinTheHour_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<bool>("planned");
        QTest::newRow("two hours") << 7200.0 << false;
        QTest::newRow("fifty minutes") << 3000.0 << true;
    }

    void renewalIsPlannedOnlyWithinTheHour()
    {
        QFETCH(double, expiresIn);
        CloudFixture f;
        f.account.makeSignedIn(f.account.session(QStringLiteral("access-1"), QStringLiteral("refresh-1"), expiresIn), true);
        f.make();
        f.fake->enqueueJson(200, reply("A."));
        f.correct(QStringLiteral("a"));
        drainEvents();
        QTEST(f.account.scheduler->hasPlan(), "planned");
        QVERIFY(f.account.transport.requests.isEmpty());
    }

    void noProactiveRenewalWithoutTheFlag()
    {
        AuthFixture f;
        f.makeSignedIn(f.session());
        QVERIFY(!f.auth->beginVPSRequest());
        f.auth->endVPSRequest(std::nullopt, true);
        QVERIFY(!f.scheduler->hasPlan());
    }
};

QTEST_MAIN(TestCloudAccountSync)
#include "tst_cloud_account_sync.moc"
