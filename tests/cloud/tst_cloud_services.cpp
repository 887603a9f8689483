#include "cloud/ConnectivityService.h"
#include "cloud/QorvelCloudService.h"

#include "FakeReachability.h"
#include "VirtualTime.h"
#include "fakes/InertCloud.h"

#include <QCoroTask>
#include <QSignalSpy>
#include <QTest>

using namespace qorvel;
using qorvel::test::drainEvents;

class TestCloudServices : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void connectivityRepublishesEveryReport()
    {
        test::FakeReachability reachability;
        ConnectivityService service(reachability);
        QCOMPARE(reachability.starts, 1);
        QVERIFY(service.isOnline()); // before the first report
        QSignalSpy published(&service, &ConnectivityService::isOnlineChanged);

        reachability.report(false);
        QVERIFY(service.isOnline()); // applied on the next turn of the event loop
        drainEvents();
        QVERIFY(!service.isOnline());
        reachability.report(false);
        reachability.report(true);
        reachability.report(true);
        drainEvents();
        QVERIFY(service.isOnline());
        QCOMPARE(published.size(), 4);
        QCOMPARE(published.at(0).at(0).toBool(), false);
        QCOMPARE(published.at(1).at(0).toBool(), false);
        QCOMPARE(published.at(3).at(0).toBool(), true);
    }

    void connectivityWithoutBackendStaysOnline()
    {
        test::FakeReachability reachability;
        reachability.available = false;
        ConnectivityService service(reachability);
        drainEvents();
        QVERIFY(service.isOnline());
    }

    void reportPendingWhenServiceGoesIsDropped()
    {
        test::FakeReachability reachability;
        auto service = std::make_unique<ConnectivityService>(reachability);
        reachability.report(false);
        service.reset();
        drainEvents(); // nothing left to touch
    }

    // Without an endpoint or an account service nothing is sent, and a correction says why.
    void inertCloudServiceSendsNothing()
    {
        QorvelCloudService service{test::inertCloudDependencies()};
        QVERIFY(!service.loadingError());
        QCoro::waitFor(service.synchronizeCloudState(true));
        QVERIFY(!service.loadingError());
        const auto result = QCoro::waitFor(
            service.correctText(QStringLiteral("Helo wrld"), CorrectionPipelineConfiguration(), CancelToken()));
        QVERIFY(!result);
        QVERIFY(service.loadingError());
    }
};

QTEST_MAIN(TestCloudServices)
#include "tst_cloud_services.moc"
