// The latency dashboard over a full store of 500 samples: its figures alone, and the view's refresh
// when one more call is recorded (the oldest then leaves).
// Run: bench_latency_dashboard [-iterations N] (offscreen); build in Release for meaningful figures.
#include "core/Clock.h"
#include "latency/VPSLatencyView.h"

#include <QTest>

using namespace qorvel;

namespace {

VPSLatencySample sample(int n)
{
    VPSLatencySample s;
    s.recordedAt = QDateTime(QDate(2026, 12, 14), QTime(9, 0), Qt::UTC).addSecs(n);
    s.model = n % 3 ? QStringLiteral("very_very_fast") : QStringLiteral("fast");
    s.style = n % 2 ? QStringLiteral("proofread") : QStringLiteral("contextual");
    s.succeeded = n % 9 != 0;
    s.totalMS = 300 + (n * 37) % 400;
    s.httpMS = s.totalMS - 20;
    s.serverMS = s.totalMS - 60;
    s.modelMS = s.totalMS - 120;
    s.measuredProvider = s.model == QLatin1String("fast") ? VPSLatencyProvider::crusoe : VPSLatencyProvider::groq;
    s.dashboardEligible = true;
    return s;
}

} // namespace

class BenchLatencyDashboard : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void figures()
    {
        QList<VPSLatencySample> samples;
        for (int n = 0; n < VPSLatencyMetrics::maximumSamples; ++n)
            samples << sample(n);
        VPSLatencyDashboard::Filter filter;
        filter.slowestFirst = true;
        QBENCHMARK {
            const VPSLatencyDashboard dashboard(samples, filter);
            const auto app = dashboard.appSummary();
            const auto p95 = dashboard.serverP95();
            const auto median = dashboard.serverMedian();
            Q_UNUSED(app);
            Q_UNUSED(p95);
            Q_UNUSED(median);
        }
    }

    void viewRefreshOnRecord()
    {
        VPSLatencyMetrics metrics([] { return true; }, WallClock::system());
        for (int n = 0; n < VPSLatencyMetrics::maximumSamples; ++n)
            metrics.record(sample(n));
        VPSLatencyView view(metrics);
        view.resize(640, 900);
        view.show();
        int n = VPSLatencyMetrics::maximumSamples;
        QBENCHMARK {
            metrics.record(sample(n++));
        }
    }
};

QTEST_MAIN(BenchLatencyDashboard)
#include "bench_latency_dashboard.moc"
