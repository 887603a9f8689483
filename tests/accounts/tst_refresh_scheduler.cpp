#include "accounts/VPSRefreshScheduler.h"

#include "fakes/VirtualTime.h"

#include <QtTest>

using namespace qorvel;

namespace {

// The scheduler on virtual time, whose clock doubles as the wall clock here.
struct Fixture {
    test::VirtualTime time{1'800'000'000};
    VPSRefreshScheduler scheduler{[this] { return time.now(); }, time};
    QList<double> ranAt;

    VPSRefreshScheduler::Operation operation()
    {
        return [this]() -> QCoro::Task<void> {
            ranAt << time.now();
            co_return;
        };
    }
    void planIn(double seconds) { scheduler.schedule(time.now() + seconds, operation()); }
    void run(double seconds)
    {
        test::drainEvents();
        time.advance(seconds);
        test::drainEvents();
    }
};

} // namespace

class TestRefreshScheduler : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void window_data()
    {
        QTest::addColumn<double>("expiresIn");
        QTest::addColumn<bool>("armed");
        QTest::addColumn<double>("sleeps");
        QTest::newRow("1800 s") << 1800.0 << true << 1680.0;
        QTest::newRow("3600 s") << 3600.0 << true << 3480.0;
        QTest::newRow("3600.5 s") << 3600.5 << false << 0.0;
        QTest::newRow("100 s") << 100.0 << true << 0.0;
        QTest::newRow("expired") << -1.0 << false << 0.0;
    }
    void window()
    {
        QFETCH(double, expiresIn);
        QFETCH(bool, armed);
        QFETCH(double, sleeps);
        Fixture f;
        f.planIn(expiresIn);
        QCOMPARE(f.scheduler.isWaiting(), armed);
        QCOMPARE(f.scheduler.hasPlan(), armed);
        if (!armed)
            return;
        test::drainEvents();
        QCOMPARE(f.time.requestedSleeps(), QList<double>{sleeps});
        f.run(sleeps);
        QCOMPARE(f.ranAt.size(), 1);
        QVERIFY(!f.scheduler.hasPlan());
    }

    void requestsInFlightHoldThePlan()
    {
        Fixture f;
        f.planIn(1800);
        const QUuid a = QUuid::createUuid();
        const QUuid b = QUuid::createUuid();
        f.run(100);
        f.scheduler.beginUse(a);
        f.scheduler.beginUse(b);
        QVERIFY(!f.scheduler.isWaiting());
        f.run(2000); // past the moment: nothing runs while requests are in flight
        QVERIFY(f.ranAt.isEmpty());
        f.scheduler.endUse(a);
        QVERIFY(!f.scheduler.isWaiting());
        // The expiry passed meanwhile: the last end finds the plan outside the window and drops it.
        f.scheduler.endUse(b);
        QVERIFY(!f.scheduler.hasPlan());

        Fixture g;
        g.planIn(1800);
        g.run(0);
        g.scheduler.beginUse(a);
        g.run(600);
        g.scheduler.endUse(a);
        test::drainEvents();
        QCOMPARE(g.time.requestedSleeps().last(), 1800.0 - 600 - 120);
        g.run(1080);
        QCOMPARE(g.ranAt.size(), 1);
    }

    void cancelledPlansNeverRun()
    {
        Fixture f;
        f.planIn(1800);
        f.run(10);
        f.scheduler.cancel();
        f.run(4000);
        QVERIFY(f.ranAt.isEmpty());
        f.scheduler.schedule(std::nullopt, f.operation());
        QVERIFY(!f.scheduler.hasPlan());
        f.scheduler.schedule(std::numeric_limits<double>::infinity(), f.operation());
        QVERIFY(!f.scheduler.hasPlan());
    }
};

QTEST_GUILESS_MAIN(TestRefreshScheduler)
#include "tst_refresh_scheduler.moc"
