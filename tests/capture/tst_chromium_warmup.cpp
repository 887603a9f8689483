#include "capture/ChromeAccessibilityReadiness.h"

#include "FakeAccessibility.h"
#include "FakeWorkspace.h"
#include "VirtualTime.h"
#include "core/Preferences.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace qorvel;
using test::FakeAccessibility;
using Process = ChromiumAccessibilityWarmup::Process;
using Begin = ChromiumAccessibilityWarmup::Begin;

namespace {

const qint32 kPid = 5151;

bool writeRuntimeFile(const QString &directory)
{
    QFile file(directory + QStringLiteral("/icudtl.dat"));
    return file.open(QIODevice::WriteOnly) && file.write("icu") == 3;
}

// A browser (or another application) in front, whose focused element the test scripts.
struct Fixture {
    test::VirtualTime time{1000.0};
    FakeAccessibility ax;
    test::FakeWorkspace workspace;
    UserDefaults defaults;
    ChromeAccessibilityReadiness readiness{ax, workspace, time, time, defaults};
    QTemporaryDir runtimeDir;
    RunningApplication app;
    FakeAccessibility::NodePtr root = FakeAccessibility::node(QStringLiteral("app"), QStringLiteral("AXApplication"));
    FakeAccessibility::NodePtr page = FakeAccessibility::node(QStringLiteral("page"), QStringLiteral("AXWebArea"));
    QList<double> requestTimes;

    explicit Fixture(const QString &id = QStringLiteral("chromium"))
    {
        writeRuntimeFile(runtimeDir.path());
        app.processIdentifier = kPid;
        app.bundleIdentifier = id;
        app.bundleLocation = runtimeDir.path();
        app.launchDate = 777;
        workspace.frontmost = app;
        workspace.launchDates.insert(kPid, 777);
        root->pid = kPid;
        page->pid = kPid;
        page->parent = root;
        root->focused = page;
        ax.applications.insert(kPid, root);
        ax.onEnhancedRequest = [this] { requestTimes.append(time.now()); };
    }

    // The renderer exposes its text field after `inspections` more inspections.
    void exposeFieldAfter(int polls) { m_exposeAfter = polls; }

    std::optional<FocusedTextInputInspection> inspect(CancelToken token = {})
    {
        auto task = readiness.inspection(app, token);
        // Polls advance virtual time; each poll's inspection may reveal the field.
        std::optional<FocusedTextInputInspection> result;
        bool done = false;
        // The coroutine reads the captures through its lambda, so the lambda must outlive it.
        auto run = [&]() -> QCoro::Task<void> {
            result = co_await std::move(task);
            done = true;
        };
        auto runner = run();
        while (!done) {
            test::drainEvents();
            if (done)
                break;
            if (time.pendingSleepers() == 0) {
                test::drainEvents();
                continue;
            }
            if (m_exposeAfter >= 0 && ++m_polls >= m_exposeAfter)
                page->role = QStringLiteral("AXTextArea");
            time.runUntilIdle(1);
        }
        return result;
    }

private:
    int m_exposeAfter = -1;
    int m_polls = 0;
};

} // namespace

class ChromiumWarmupTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // --- bookkeeping ---

    void captureRequestsWaitOnlyWhileTheRendererIsFresh()
    {
        ChromiumAccessibilityWarmup warmup;
        const Process p{1, 10};
        QCOMPARE(warmup.begin(p, 100), (Begin{true, 3}));
        QCOMPARE(warmup.begin(p, 101), (Begin{false, 2}));
        QCOMPARE(warmup.begin(p, 110), (Begin{false, 0}));
        QCOMPARE(warmup.begin(p, 140), (Begin{true, 0})); // stale: sent again, no wait
        QCOMPARE(warmup.begin(p, 141), (Begin{false, 0}));
    }

    void earlyRequestsShortenTheCapturesWait()
    {
        ChromiumAccessibilityWarmup warmup;
        const Process p{1, 10};
        QVERIFY(warmup.prewarm(p, 100));
        warmup.prewarmDelivered(p, 104);
        QCOMPARE(warmup.begin(p, 105), (Begin{false, 2})); // delivered 1 s before

        ChromiumAccessibilityWarmup other;
        QVERIFY(other.prewarm(p, 100));
        other.prewarmDelivered(p, 100);
        QCOMPARE(other.begin(p, 105), (Begin{true, 3})); // delivered 5 s before: a capture request
    }

    void prewarmRepeatsOnlyStaleRecords()
    {
        ChromiumAccessibilityWarmup warmup;
        const Process early{1, 10};
        const Process captured{2, 20};
        QVERIFY(warmup.prewarm(early, 100));
        QVERIFY(!warmup.prewarm(early, 129));
        QVERIFY(warmup.prewarm(early, 130));
        QCOMPARE(warmup.begin(early, 130), (Begin{false, 3})); // early record refreshed to now

        warmup.begin(captured, 100);
        QVERIFY(!warmup.prewarm(captured, 110));
        QVERIFY(warmup.prewarm(captured, 140));
        QCOMPARE(warmup.begin(captured, 140), (Begin{false, 0})); // capture record kept, given its time
        warmup.prewarmDelivered(captured, 141); // only early records move
        QCOMPARE(warmup.begin(captured, 141), (Begin{false, 0}));
    }

    void processIdentityIncludesTheLaunchDate()
    {
        ChromiumAccessibilityWarmup warmup;
        QCOMPARE(warmup.begin(Process{7, 1}, 100), (Begin{true, 3}));
        QCOMPARE(warmup.begin(Process{7, 2}, 101), (Begin{true, 3}));
        QCOMPARE(warmup.begin(Process{7, std::nullopt}, 101), (Begin{true, 3}));
        QCOMPARE(warmup.recordCount(), 3);
    }

    void tableIsEmptiedBeyondSixtyFourRecords()
    {
        ChromiumAccessibilityWarmup warmup;
        for (int pid = 1; pid <= 65; ++pid)
            warmup.begin(Process{pid, 1}, 100);
        QCOMPARE(warmup.recordCount(), 65);
        QVERIFY(warmup.prewarm(Process{66, 1}, 100));
        QCOMPARE(warmup.recordCount(), 1);
    }

    // --- prewarm list ---

    void prewarmListKeepsMostRecentFirst()
    {
        UserDefaults defaults;
        ChromiumPrewarmList list(defaults);
        defaults.setArray(QString(Preferences::chromiumAccessibilityPrewarmApps.key), QJsonArray{QStringLiteral("X"), QStringLiteral("com.brave.Browser"),
                                                               42, QStringLiteral("Y")});
        QCOMPARE(list.identifiers(), (QStringList{QStringLiteral("X"), QStringLiteral("com.brave.Browser"), QStringLiteral("Y")}));
        list.remember(QStringLiteral("com.brave.Browser"));
        QCOMPARE(list.identifiers(), (QStringList{QStringLiteral("com.brave.Browser"), QStringLiteral("X"), QStringLiteral("Y")}));

        QSignalSpy writes(&defaults, &UserDefaults::changed);
        list.remember(QStringLiteral("com.brave.Browser"));
        QCOMPARE(writes.count(), 0);

        for (int i = 0; i < 40; ++i)
            list.remember(QStringLiteral("app%1").arg(i));
        QCOMPARE(list.identifiers().size(), Preferences::chromiumAccessibilityPrewarmApps.maximumCount);
        QCOMPARE(list.identifiers().first(), QStringLiteral("app39"));
        QVERIFY(!list.contains(QStringLiteral("app7")));
        QVERIFY(list.contains(QStringLiteral("app8")));
    }

    void prewarmListOfAnotherTypeReadsEmpty()
    {
        UserDefaults defaults;
        defaults.setString(QString(Preferences::chromiumAccessibilityPrewarmApps.key), QStringLiteral("chromium"));
        ChromiumPrewarmList list(defaults);
        QVERIFY(list.identifiers().isEmpty());
        list.remember(QStringLiteral("chromium"));
        QCOMPARE(list.identifiers(), QStringList{QStringLiteral("chromium")});
    }

    // --- detection ---

    void detection_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("runtimeBeside");
        QTest::addColumn<bool>("expected");
        QTest::newRow("browser with the runtime") << "chromium" << true << true;
        QTest::newRow("electron application") << "slack" << true << true;
        QTest::newRow("no runtime beside the executable") << "firefox" << false << false;
        QTest::newRow("chrome without looking") << "Google-chrome" << false << true;
        QTest::newRow("code editor excluded") << "code" << true << false;
        QTest::newRow("terminal excluded") << "org.gnome.Terminal" << true << false;
        QTest::newRow("no application id") << "" << true << false;
    }
    void detection()
    {
        QFETCH(QString, id);
        QFETCH(bool, runtimeBeside);
        QFETCH(bool, expected);
        QTemporaryDir dir;
        if (runtimeBeside)
            QVERIFY(writeRuntimeFile(dir.path()));
        RunningApplication app;
        app.processIdentifier = kPid;
        if (!id.isEmpty())
            app.bundleIdentifier = id;
        app.bundleLocation = dir.path();
        ChromiumApplicationDetector detector;
        QCOMPARE(detector.supportsRendererAccessibility(app), expected);
    }

    void detectionAnswersAreCached()
    {
        QTemporaryDir parent;
        const QString missing = parent.path() + QStringLiteral("/app");
        RunningApplication app;
        app.bundleIdentifier = QStringLiteral("some-app");
        app.bundleLocation = missing;
        ChromiumApplicationDetector detector;
        QVERIFY(!detector.supportsRendererAccessibility(app)); // listing fails: no runtime
        QVERIFY(QDir().mkpath(missing));
        QVERIFY(writeRuntimeFile(missing));
        QVERIFY(!detector.supportsRendererAccessibility(app)); // the cached answer stands
        QVERIFY(ChromiumApplicationDetector::containsChromiumRuntime(missing));

        for (int i = 0; i < 128; ++i) {
            app.bundleLocation = parent.path() + QStringLiteral("/other%1").arg(i);
            detector.supportsRendererAccessibility(app);
        }
        QCOMPARE(detector.cacheSize(), 129);
        app.bundleLocation = parent.path() + QStringLiteral("/one-more");
        detector.supportsRendererAccessibility(app); // the cache is emptied before this answer is stored
        QCOMPARE(detector.cacheSize(), 1);
        app.bundleLocation = missing;
        QVERIFY(detector.supportsRendererAccessibility(app)); // probed afresh
    }

    // --- readiness during a capture ---

    void textInputInChromiumNeedsNoRequest()
    {
        Fixture f;
        f.page->role = QStringLiteral("AXTextArea");
        QCOMPARE(f.inspect()->context, FocusedElementCorrectionContext::textInput);
        QVERIFY(f.ax.enhancedRequests.isEmpty());
        QVERIFY(f.time.requestedSleeps().isEmpty());
    }

    void firstCaptureInABrowserWaitsUntilTheFieldAppears()
    {
        Fixture f;
        f.exposeFieldAfter(3);
        QCOMPARE(f.inspect()->context, FocusedElementCorrectionContext::textInput);
        QCOMPARE(f.ax.enhancedRequests.size(), 1);
        QCOMPARE(f.ax.enhancedRequests.first().timeout, std::nullopt);
        QCOMPARE(f.time.requestedSleeps(), (QList<double>{0.25, 0.25, 0.25}));
        QCOMPARE(f.readiness.prewarmList().identifiers(), QStringList{QStringLiteral("chromium")});
    }

    void browserThatNeverExposesAFieldIsPolledTwelveTimes()
    {
        Fixture f;
        QCOMPARE(f.inspect()->context, FocusedElementCorrectionContext::other);
        QCOMPARE(f.time.requestedSleeps().size(), 12);
    }

    // Started while the desktop's accessibility was off, it never joins the bus: asking is still
    // remembered, but nothing is waited for.
    void browserNotOnTheAccessibilityBusIsNotWaitedFor()
    {
        Fixture f;
        f.ax.applications.clear();
        QVERIFY(!f.readiness.isOnAccessibilityBus(f.app));
        QCOMPARE(f.inspect()->context, FocusedElementCorrectionContext::other);
        QCOMPARE(f.ax.enhancedRequests.size(), 1);
        QVERIFY(f.time.requestedSleeps().isEmpty());
    }

    void laterCapturesInTheSameBrowser()
    {
        Fixture f;
        f.readiness.warmup().begin(ChromeAccessibilityReadiness::process(f.app), f.time.now() - 1);
        QCOMPARE(f.inspect()->context, FocusedElementCorrectionContext::other);
        QVERIFY(f.ax.enhancedRequests.isEmpty());
        QCOMPARE(f.time.requestedSleeps().size(), 8); // 2 s left

        Fixture g;
        g.readiness.warmup().begin(ChromeAccessibilityReadiness::process(g.app), g.time.now() - 10);
        g.inspect();
        QVERIFY(g.ax.enhancedRequests.isEmpty());
        QVERIFY(g.time.requestedSleeps().isEmpty());

        Fixture h;
        h.readiness.warmup().begin(ChromeAccessibilityReadiness::process(h.app), h.time.now() - 40);
        h.inspect();
        QCOMPARE(h.ax.enhancedRequests.size(), 1);
        QVERIFY(h.time.requestedSleeps().isEmpty());
        h.time.advance(1);
        h.inspect();
        QCOMPARE(h.ax.enhancedRequests.size(), 1);
        QVERIFY(h.time.requestedSleeps().isEmpty());
    }

    void chromiumApplicationThatIsNotABrowserNeverWaits()
    {
        Fixture f(QStringLiteral("Slack"));
        QCOMPARE(f.inspect()->context, FocusedElementCorrectionContext::other);
        QCOMPARE(f.ax.enhancedRequests.size(), 1);
        QVERIFY(f.time.requestedSleeps().isEmpty());
    }

    void captureStopsWhenTheApplicationIsNoLongerCurrent_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("another application in front") << "front";
        QTest::newRow("nothing in front") << "none";
        QTest::newRow("application quit") << "quit";
        QTest::newRow("cancelled") << "cancel";
        QTest::newRow("inspection unanswered") << "hung";
    }
    void captureStopsWhenTheApplicationIsNoLongerCurrent()
    {
        QFETCH(QString, change);
        Fixture f;
        CancelToken token;
        f.ax.onEnhancedRequest = [&] {
            if (change == QLatin1String("front"))
                f.workspace.frontmost->processIdentifier = kPid + 1;
            else if (change == QLatin1String("none"))
                f.workspace.frontmost.reset();
            else if (change == QLatin1String("quit"))
                f.workspace.ended.insert(kPid);
            else if (change == QLatin1String("cancel"))
                token.cancel();
            else
                f.page->hung = true;
        };
        QCOMPARE(f.inspect(token), std::nullopt);
        QVERIFY(f.time.requestedSleeps().size() <= 1);
    }

    // --- early requests on activation ---

    void earlyRequestRetriesWhileTheApplicationCannotComplete()
    {
        Fixture f;
        f.readiness.prewarmList().remember(QStringLiteral("chromium"));
        f.ax.enhancedResults = QList<AXError>(5, AXError::cannotComplete);
        const double activation = f.time.now();
        f.readiness.prewarmIfKnown(f.app);
        QVERIFY(f.ax.enhancedRequests.isEmpty()); // never inside the activation itself
        f.time.runUntilIdle();
        QList<double> after;
        for (double t : f.requestTimes)
            after.append(t - activation);
        QCOMPARE(after, (QList<double>{0, 1, 3, 6, 10}));
        QCOMPARE(f.ax.enhancedRequests.first().timeout, std::optional<double>(1.0));
        // Dropped: the record still dates from the activation, so a capture now sends anew.
        QCOMPARE(f.readiness.warmup().begin(ChromeAccessibilityReadiness::process(f.app), f.time.now()), (Begin{true, 3}));
    }

    void deliveredEarlyRequestRefreshesTheRecord()
    {
        Fixture f;
        f.readiness.prewarmList().remember(QStringLiteral("chromium"));
        f.ax.enhancedResults = {AXError::cannotComplete, AXError::success};
        f.readiness.prewarmIfKnown(f.app);
        f.time.runUntilIdle();
        QCOMPARE(f.ax.enhancedRequests.size(), 2);
        f.time.advance(1);
        QCOMPARE(f.readiness.warmup().begin(ChromeAccessibilityReadiness::process(f.app), f.time.now()), (Begin{false, 2}));
    }

    void earlyRequestIsNotSent_data()
    {
        QTest::addColumn<QString>("why");
        QTest::newRow("this application itself") << "self";
        QTest::newRow("never needed a request") << "unlisted";
        QTest::newRow("not a Chromium application") << "firefox";
        QTest::newRow("application quit before the attempt") << "quit";
        QTest::newRow("requested less than 30 s ago") << "recent";
    }
    void earlyRequestIsNotSent()
    {
        QFETCH(QString, why);
        Fixture f(why == QLatin1String("firefox") ? QStringLiteral("firefox") : QStringLiteral("chromium"));
        if (why == QLatin1String("firefox"))
            f.app.bundleLocation = QStringLiteral("/nonexistent");
        if (why != QLatin1String("unlisted"))
            f.readiness.prewarmList().remember(*f.app.bundleIdentifier);
        if (why == QLatin1String("self"))
            f.app.processIdentifier = qint32(QCoreApplication::applicationPid());
        if (why == QLatin1String("quit"))
            f.workspace.ended.insert(kPid);
        if (why == QLatin1String("recent"))
            f.readiness.warmup().begin(ChromeAccessibilityReadiness::process(f.app), f.time.now() - 20);
        f.readiness.prewarmIfKnown(f.app);
        f.time.runUntilIdle();
        QVERIFY(f.ax.enhancedRequests.isEmpty());
    }
};

QTEST_GUILESS_MAIN(ChromiumWarmupTest)
#include "tst_chromium_warmup.moc"
