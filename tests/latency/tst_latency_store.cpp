// The latency store, its summary statistics, the samples' derived figures, the connection collector
// and the readers of the test backend's timing headers.
#include "cloud/VPSConnectionMetricsCollector.h"
#include "latency/VPSLatencyMetrics.h"
#include "fakes/VirtualTime.h"

#include <QSignalSpy>
#include <QTest>

#include <clocale>
#include <cmath>
#include <limits>

using namespace qorvel;

using OptionalDouble = std::optional<double>;
Q_DECLARE_METATYPE(OptionalDouble)

namespace {
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

VPSLatencySample numbered(int n)
{
    VPSLatencySample sample;
    sample.model = QStringLiteral("fast");
    sample.totalMS = n;
    return sample;
}
} // namespace

class LatencyStoreTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The newest 500 stay, in recording order, whatever the count.
    void keepsTheNewestFiveHundred()
    {
        test::FakeWallClock clock;
        VPSLatencyMetrics metrics([] { return true; }, clock);
        QSignalSpy changes(&metrics, &VPSLatencyMetrics::samplesChanged);
        for (int n = 1; n <= 500; ++n)
            metrics.record(numbered(n));
        QCOMPARE(metrics.samples().size(), 500);
        metrics.record(numbered(501));
        QCOMPARE(metrics.samples().first().totalMS, 2.0);
        for (int n = 502; n <= 600; ++n)
            metrics.record(numbered(n));
        QCOMPARE(metrics.samples().size(), 500);
        for (int i = 0; i < 500; ++i)
            QCOMPARE(metrics.samples().at(i).totalMS, double(101 + i));
        QCOMPARE(changes.size(), 600);
    }

    void resetForgetsSamplesButKeepsTheRenewal()
    {
        test::FakeWallClock clock;
        VPSLatencyMetrics metrics([] { return true; }, clock);
        metrics.record(numbered(1));
        metrics.recordProactiveRefresh(84.5, false);
        clock.advance(10);
        metrics.reset();
        QVERIFY(metrics.samples().isEmpty());
        const VPSLatencyMetrics::ProactiveRefresh expected{QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC), 84.5, false};
        QCOMPARE(metrics.proactiveRefresh(), std::optional(expected));
        // A later renewal replaces it.
        metrics.recordProactiveRefresh(12, true);
        QCOMPARE(metrics.proactiveRefresh()->durationMS, 12.0);
        QCOMPARE(metrics.proactiveRefresh()->date, clock.now());
    }

    // Outside the test-backend build nothing is kept; the build is asked at each record.
    void otherBuildsKeepNothing()
    {
        test::FakeWallClock clock;
        bool vps = false;
        VPSLatencyMetrics metrics([&vps] { return vps; }, clock);
        metrics.record(numbered(1));
        metrics.recordProactiveRefresh(5, true);
        QVERIFY(metrics.samples().isEmpty());
        QVERIFY(!metrics.proactiveRefresh());
        vps = true;
        metrics.record(numbered(2));
        vps = false;
        metrics.reset();
        QVERIFY(metrics.samples().isEmpty());
    }

    void summary_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<OptionalDouble>("mean");
        QTest::addColumn<OptionalDouble>("median");
        QTest::addColumn<OptionalDouble>("p95");
        QTest::addColumn<OptionalDouble>("maximum");
        QList<double> twenty;
        for (int n = 20; n >= 1; --n) // given unsorted
            twenty << n;
        QList<double> twentyOne = twenty;
        twentyOne << 21;
        QTest::newRow("none") << QList<double>{} << OptionalDouble() << OptionalDouble() << OptionalDouble()
                              << OptionalDouble();
        QTest::newRow("only unusable") << QList<double>{notANumber, infinity, -infinity, -0.001} << OptionalDouble() << OptionalDouble()
                                       << OptionalDouble() << OptionalDouble();
        QTest::newRow("one value") << QList<double>{42} << OptionalDouble(42) << OptionalDouble(42)
                                   << OptionalDouble(42) << OptionalDouble(42);
        QTest::newRow("1..20") << twenty << OptionalDouble(10.5) << OptionalDouble(10.5) << OptionalDouble(19.05)
                               << OptionalDouble(20);
        QTest::newRow("1..21: p95 is the 20th") << twentyOne << OptionalDouble(11) << OptionalDouble(11)
                                                << OptionalDouble(20) << OptionalDouble(21);
        QTest::newRow("zero kept, -0.001 dropped") << QList<double>{-0.001, 0, 4} << OptionalDouble(2)
                                                   << OptionalDouble(2) << OptionalDouble(3.8) << OptionalDouble(4);
    }

    void summary()
    {
        QFETCH(QList<double>, values);
        const VPSLatencySummary summary(values);
        auto near = [](OptionalDouble actual, OptionalDouble expected) {
            return actual.has_value() == expected.has_value() && (!actual || std::abs(*actual - *expected) < 1e-9);
        };
        QFETCH(OptionalDouble, mean);
        QFETCH(OptionalDouble, median);
        QFETCH(OptionalDouble, p95);
        QFETCH(OptionalDouble, maximum);
        QVERIFY(near(summary.mean(), mean));
        QVERIFY(near(summary.median(), median));
        QVERIFY2(near(summary.p95(), p95), qPrintable(QString::number(summary.p95().value_or(-1))));
        QVERIFY(near(summary.maximum(), maximum));
    }

    void serverOutsideModel_data()
    {
        QTest::addColumn<bool>("eligible");
        QTest::addColumn<OptionalDouble>("server");
        QTest::addColumn<OptionalDouble>("model");
        QTest::addColumn<OptionalDouble>("expected");
        QTest::newRow("120 - 80") << true << OptionalDouble(120) << OptionalDouble(80) << OptionalDouble(40);
        QTest::newRow("model above server") << true << OptionalDouble(120) << OptionalDouble(130) << OptionalDouble();
        QTest::newRow("negative model") << true << OptionalDouble(120) << OptionalDouble(-1) << OptionalDouble();
        QTest::newRow("not eligible") << false << OptionalDouble(120) << OptionalDouble(80) << OptionalDouble();
        QTest::newRow("equal") << true << OptionalDouble(120) << OptionalDouble(120) << OptionalDouble(0);
        QTest::newRow("no model") << true << OptionalDouble(120) << OptionalDouble() << OptionalDouble();
        QTest::newRow("infinite server") << true << OptionalDouble(infinity) << OptionalDouble(80) << OptionalDouble();
    }

    void serverOutsideModel()
    {
        QFETCH(bool, eligible);
        QFETCH(OptionalDouble, server);
        QFETCH(OptionalDouble, model);
        VPSLatencySample sample;
        sample.dashboardEligible = eligible;
        sample.serverMS = server;
        sample.modelMS = model;
        QTEST(sample.serverOutsideModelMS(), "expected");
    }

    void providers()
    {
        using P = VPSLatencyProvider;
        using Opt = std::optional<P>;
        QCOMPARE(VPSLatencyProviders::allCases(), (QList<P>{P::groq, P::crusoe}));
        QCOMPARE(VPSLatencyProviders::title(P::groq), QStringLiteral("Groq"));
        QCOMPARE(VPSLatencyProviders::title(P::crusoe), QStringLiteral("Crusoe"));
        QCOMPARE(VPSLatencyProviders::rawValue(P::crusoe), QStringLiteral("crusoe"));
        for (const char *model : {"very_very_fast", "groq", "groq_gpt_oss_120b"})
            QCOMPARE(VPSLatencyProviders::requested(QString::fromLatin1(model)), Opt(P::groq));
        for (const char *model : {"fast", "crusoe", "crusoe_gpt_oss_120b"})
            QCOMPARE(VPSLatencyProviders::requested(QString::fromLatin1(model)), Opt(P::crusoe));
        for (const char *model : {"FAST", "Very_Very_Fast", "", "openai"})
            QCOMPARE(VPSLatencyProviders::requested(QString::fromLatin1(model)), Opt());

        QCOMPARE(VPSLatencyProviders::measured(QStringLiteral("groq-v1")), Opt(P::groq));
        QCOMPARE(VPSLatencyProviders::measured(QStringLiteral("crusoe-v1")), Opt(P::crusoe));
        for (const char *marker : {"Groq-v1", " groq-v1", "groq-v2", "crusoe", ""})
            QCOMPARE(VPSLatencyProviders::measured(QString::fromLatin1(marker)), Opt());
        QCOMPARE(VPSLatencyProviders::measured(std::nullopt), Opt());

        // The confirmed provider files a call; without it, the requested one; without either, nothing.
        VPSLatencySample sample;
        sample.model = QStringLiteral("fast");
        QCOMPARE(sample.groupingProvider(), Opt(P::crusoe));
        sample.measuredProvider = P::groq;
        QCOMPARE(sample.groupingProvider(), Opt(P::groq));
        QCOMPARE(sample.requestedProvider(), Opt(P::crusoe));
        sample.model = QStringLiteral("unknown");
        sample.measuredProvider.reset();
        QCOMPARE(sample.groupingProvider(), Opt());
    }

    void durationBetweenInstants()
    {
        QCOMPARE(VPSConnectionMetrics::duration(1.0, 1.25), OptionalDouble(250));
        QCOMPARE(VPSConnectionMetrics::duration(2.0, 2.0), OptionalDouble(0));
        QCOMPARE(VPSConnectionMetrics::duration(2.0, 1.0), OptionalDouble());
        QCOMPARE(VPSConnectionMetrics::duration(std::nullopt, 1.0), OptionalDouble());
        QCOMPARE(VPSConnectionMetrics::duration(1.0, std::nullopt), OptionalDouble());
        QCOMPARE(VPSConnectionMetrics::duration(0.0, infinity), OptionalDouble());
    }

    // The collector holds the last exchange of the last request that reported one.
    void collectorKeepsTheLastExchange()
    {
        VPSConnectionMetricsCollector collector;
        QVERIFY(!collector.snapshot());
        HttpTransactionMetrics fresh;
        fresh.connectStart = 10.0;
        fresh.connectEnd = 10.012;
        fresh.networkProtocolName = QStringLiteral("http/1.1");
        HttpTransactionMetrics reused;
        reused.reusedConnection = true;
        reused.networkProtocolName = QStringLiteral("h2");
        HttpTransactionMetrics third;
        third.connectStart = 20.0;
        third.connectEnd = 20.004;
        third.secureConnectionStart = 20.001;
        third.secureConnectionEnd = 20.003;
        collector.didFinishCollecting({{fresh, reused, third}});
        const VPSConnectionMetrics stored = *collector.snapshot();
        QVERIFY(!stored.reused);
        QVERIFY(!stored.protocolName);
        QVERIFY(std::abs(*stored.connectMS - 4) < 1e-6);
        QVERIFY(std::abs(*stored.tlsMS - 2) < 1e-6);

        collector.didFinishCollecting({});
        QCOMPARE(collector.snapshot(), std::optional(stored));
        collector.didFinishCollecting({{reused}});
        QCOMPARE(collector.snapshot(), std::optional(VPSConnectionMetrics{true, QStringLiteral("h2"), {}, {}}));
    }

    void serverDuration_data()
    {
        QTest::addColumn<std::optional<QString>>("header");
        QTest::addColumn<QString>("metric");
        QTest::addColumn<OptionalDouble>("expected");
        auto row = [](const char *name, std::optional<QString> header, const char *metric, OptionalDouble expected) {
            QTest::newRow(name) << header << QString::fromLatin1(metric) << expected;
        };
        row("absent", std::nullopt, "total", {});
        row("plain", QStringLiteral("total;dur=120.5"), "total", 120.5);
        row("duration after a description", QStringLiteral("total;desc=edge;dur=12"), "total", 12);
        row("no duration", QStringLiteral("total"), "total", {});
        row("name is case-sensitive", QStringLiteral("Total;dur=5"), "total", {});
        row("parameter is case-sensitive", QStringLiteral("total;DUR=5"), "total", {});
        row("space inside the parameter", QStringLiteral("total;dur= 5"), "total", {});
        row("trailing space in the number", QStringLiteral("total;dur=5 x"), "total", {});
        row("negative", QStringLiteral("total;dur=-3"), "total", {});
        row("infinite", QStringLiteral("total;dur=inf"), "total", {});
        row("not a number", QStringLiteral("total;dur=nan"), "total", {});
        row("too large", QStringLiteral("total;dur=1e400"), "total", {});
        row("zero", QStringLiteral("total;dur=0"), "total", 0);
        row("sign and exponent", QStringLiteral("total;dur=+1.5e2"), "total", 150);
        row("hexadecimal", QStringLiteral("total;dur=0x1p4"), "total", 16);
        row("a decimal comma splits the entry", QStringLiteral("total;dur=1,5"), "total", 1);
        row("empty number", QStringLiteral("total;dur="), "total", {});
        row("first usable duration of the entry", QStringLiteral("total;dur=abc;dur=7"), "total", 7);
        row("first entry wins", QStringLiteral("total;dur=5, total;dur=9"), "total", 5);
        row("a later entry serves", QStringLiteral("total;dur=x, total;dur=9"), "total", 9);
        row("parts are trimmed", QStringLiteral("  model ;  dur=60  "), "model", 60);
        row("tabs and no-break spaces are trimmed", QString::fromUtf8("\tmodel\u00A0;\u2003dur=60\t"), "model", 60);
        row("line breaks are not trimmed", QStringLiteral("model;dur=60\n"), "model", {});
        row("a line break before the name", QStringLiteral("\nmodel;dur=60"), "model", {});
        row("empty entries are skipped", QStringLiteral("total,,model;dur=3"), "model", 3);
        row("empty part before the name", QStringLiteral(";total;dur=4"), "total", 4);
        row("quotes do not protect a comma", QStringLiteral("total;desc=\"a,b\";dur=4, b\";dur=6"), "total", {});
        row("other metrics only", QStringLiteral("total;dur=12, model;dur=8"), "auth", {});
    }

    void serverDuration()
    {
        QFETCH(std::optional<QString>, header);
        QFETCH(QString, metric);
        QTEST(VPSLatencyHeaders::serverDuration(header, metric), "expected");
    }

    // Read in the user's locale, a French one would take "1,5" and refuse "1.5".
    void numbersIgnoreTheUserLocale()
    {
        const char *previous = std::setlocale(LC_NUMERIC, nullptr);
        const QByteArray saved = previous ? QByteArray(previous) : QByteArray("C");
        if (!std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
            QSKIP("no locale with a decimal comma on this machine");
        const OptionalDouble value = VPSLatencyHeaders::serverDuration(QStringLiteral("total;dur=1.5"), QStringLiteral("total"));
        std::setlocale(LC_NUMERIC, saved.constData());
        QCOMPARE(value, OptionalDouble(1.5));
    }

    void serverStages()
    {
        QCOMPARE(VPSLatencyHeaders::serverStages(QStringLiteral("replay;dur=1, reserve;dur=2.5, release;dur=x")),
                 (QMap<QString, double>{{QStringLiteral("replay"), 1}, {QStringLiteral("reserve"), 2.5}}));
        QCOMPARE(VPSLatencyHeaders::serverStages(QStringLiteral("total;dur=3, enqueue;dur=0")),
                 (QMap<QString, double>{{QStringLiteral("enqueue"), 0}}));
        QVERIFY(VPSLatencyHeaders::serverStages(std::nullopt).isEmpty());
    }

    void providerRegion_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("kept");
        QTest::newRow("eu-west_1") << QStringLiteral("eu-west_1") << true;
        QTest::newRow("32 characters") << QString(32, QLatin1Char('a')) << true;
        QTest::newRow("33 characters") << QString(33, QLatin1Char('a')) << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space inside") << QStringLiteral("eu west") << false;
        QTest::newRow("dot") << QStringLiteral("eu.west") << false;
        QTest::newRow("accented letter") << QString::fromUtf8("région") << false;
        QTest::newRow("leading space") << QStringLiteral(" eu-west") << false;
        QTest::newRow("trailing space") << QStringLiteral("eu-west ") << false;
        QTest::newRow("trailing line break") << QStringLiteral("eu-west\n") << false;
    }

    void providerRegion()
    {
        QFETCH(QString, value);
        QFETCH(bool, kept);
        QCOMPARE(VPSLatencyHeaders::providerRegion(value), kept ? std::optional(value) : std::nullopt);
    }

    void providerRegionAbsent() { QVERIFY(!VPSLatencyHeaders::providerRegion(std::nullopt)); }
};

QTEST_GUILESS_MAIN(LatencyStoreTest)
#include "tst_latency_store.moc"
