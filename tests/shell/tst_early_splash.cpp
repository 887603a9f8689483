#include "Artefacts.h"
#include "shell/EarlySplashController.h"
#include "shell/EarlySplashLayout.h"
#include "shell/EarlySplashTiming.h"
#include "shell/ImmediateSplashView.h"

#include "FakeDisplayOptions.h"
#include "VirtualTime.h"

#include <QDir>
#include <QLabel>
#include <QPainter>
#include <QTest>
#include <QWidget>

using namespace qorvel;
using qorvel::test::drainEvents;

namespace {


// A controller on virtual time, with counters for what the start-up sequence hands it.
struct Splash {
    test::VirtualTime time{1000.0};
    test::FakeDisplayOptions displayOptions;
    EarlySplashController controller{time, time, displayOptions};
    bool ready = false;
    int readinessAsks = 0;
    int completions = 0;

    void closeAfterMinimumDisplay()
    {
        controller.closeAfterMinimumDisplay(
            [this] {
                ++readinessAsks;
                return ready;
            },
            [this] { ++completions; });
        drainEvents();
    }
    QString statusText() const
    {
        auto *label = controller.window()->findChild<QLabel *>(QStringLiteral("splashStatusText"));
        return label ? label->text() : QString();
    }
};

} // namespace

class TestEarlySplash : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void remainingDisplayDuration_data()
    {
        QTest::addColumn<std::optional<double>>("shownAt");
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("remaining");
        QTest::newRow("never shown") << std::optional<double>() << 50.0 << 0.0;
        QTest::newRow("0.5 s after") << std::optional<double>(10.0) << 10.5 << 1.5;
        QTest::newRow("at once") << std::optional<double>(10.0) << 10.0 << 2.0;
        QTest::newRow("exactly 2 s") << std::optional<double>(10.0) << 12.0 << 0.0;
        QTest::newRow("3 s after") << std::optional<double>(10.0) << 13.0 << 0.0;
        QTest::newRow("clock went backwards") << std::optional<double>(10.0) << 9.0 << 2.0;
    }
    void remainingDisplayDuration()
    {
        QFETCH(std::optional<double>, shownAt);
        QFETCH(double, now);
        QFETCH(double, remaining);
        QCOMPARE(EarlySplashTiming::remainingDisplayDuration(shownAt, now), remaining);
    }

    void readiness_data()
    {
        QTest::addColumn<bool>("onboarding");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("configured");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<bool>("ready");
        QTest::newRow("all in place") << false << true << true << true << true;
        QTest::newRow("onboarding shown") << true << true << true << true << false;
        QTest::newRow("signed out") << false << false << true << true << false;
        QTest::newRow("not configured") << false << true << false << true << false;
        QTest::newRow("not trusted") << false << true << true << false << false;
    }
    void readiness()
    {
        QFETCH(bool, onboarding);
        QFETCH(bool, signedIn);
        QFETCH(bool, configured);
        QFETCH(bool, trusted);
        QFETCH(bool, ready);
        QCOMPARE(EarlySplashReadiness::shouldShowReady(onboarding, signedIn, configured, trusted), ready);
    }

    void layoutFitsTheVisibleFrame_data()
    {
        QTest::addColumn<QRectF>("visibleFrame");
        QTest::addColumn<QRectF>("frame");
        QTest::newRow("small screen") << QRectF(0, 0, 200, 150) << QRectF(12, 12, 176, 126);
        QTest::newRow("just large enough") << QRectF(0, 0, 364, 244) << QRectF(12, 12, 340, 220);
        QTest::newRow("large, offset") << QRectF(100, 30, 1440, 870) << QRectF(650, 355, 340, 220);
        QTest::newRow("smaller than the inset") << QRectF(0, 0, 20, 10) << QRectF(9.5, 4.5, 1, 1);
    }
    void layoutFitsTheVisibleFrame()
    {
        QFETCH(QRectF, visibleFrame);
        QFETCH(QRectF, frame);
        QCOMPARE(EarlySplashLayout::frame(visibleFrame), frame);
    }

    void layoutWithoutScreenKeepsFullSize()
    {
        QWidget window;
        window.resize(50, 50);
        EarlySplashLayout::apply(window, std::nullopt);
        QCOMPARE(window.size(), QSize(340, 220));
        EarlySplashLayout::apply(window, QRectF(0, 0, 200, 150));
        QCOMPARE(window.geometry(), QRect(12, 12, 176, 126));
    }

    void showMakesOneWindowAndKeepsTheFirstShowTime()
    {
        Splash splash;
        splash.controller.show();
        QWidget *window = splash.controller.window();
        QVERIFY(window);
        QVERIFY(window->isVisible());
        QCOMPARE(window->size(), QSize(340, 220));
        QCOMPARE(splash.controller.shownAtUptime(), std::optional<double>(1000.0));
        QCOMPARE(splash.statusText(), QStringLiteral("Getting ready…"));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
        QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

        splash.time.advance(1.0);
        splash.controller.show();
        QCOMPARE(splash.controller.window(), window);
        QCOMPARE(splash.controller.shownAtUptime(), std::optional<double>(1000.0));
    }

    // The minimum display, with and without the ready phase.
    void timedClose_data()
    {
        QTest::addColumn<double>("callAfter");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<double>("wait");
        QTest::newRow("0.5 s after show") << 0.5 << false << 1.5;
        QTest::newRow("3 s after show") << 3.0 << false << 0.0;
        QTest::newRow("0.5 s after show, ready") << 0.5 << true << 1.5;
        QTest::newRow("3 s after show, ready") << 3.0 << true << 0.0;
    }
    void timedClose()
    {
        QFETCH(double, callAfter);
        QFETCH(bool, ready);
        QFETCH(double, wait);
        Splash splash;
        splash.ready = ready;
        splash.controller.show();
        QPointer<QWidget> window = splash.controller.window();
        splash.time.advance(callAfter);
        splash.closeAfterMinimumDisplay();

        QList<double> sleeps;
        if (wait > 0) {
            sleeps.append(wait);
            QCOMPARE(splash.time.requestedSleeps(), sleeps);
            splash.time.advance(wait - 0.01);
            QVERIFY(window && window->isVisible());
            QCOMPARE(splash.readinessAsks, 0); // asked once the minimum time is over, not at the start
            splash.time.advance(0.01);
        }
        QCOMPARE(splash.readinessAsks, 1);
        if (ready) {
            sleeps.append(0.65);
            QCOMPARE(splash.controller.phase(), EarlySplashPhase::ready);
            QCOMPARE(splash.statusText(), QStringLiteral("Ready to correct"));
            splash.time.advance(0.64);
            QVERIFY(window && window->isVisible());
            QCOMPARE(splash.completions, 0);
            splash.time.advance(0.01);
        } else {
            QCOMPARE(splash.controller.phase(), EarlySplashPhase::preparing);
        }
        QCOMPARE(splash.time.requestedSleeps(), sleeps);
        QCOMPARE(splash.completions, 1);
        QVERIFY(!splash.controller.window());
        QVERIFY(!splash.controller.shownAtUptime());
        QVERIFY(!splash.controller.hasPendingClose());
        QVERIFY(!window || !window->isVisible());
        splash.time.runUntilIdle();
        QCOMPARE(splash.completions, 1);
    }

    void timedCloseWithoutSplashStillCompletes()
    {
        Splash plain;
        plain.closeAfterMinimumDisplay();
        QCOMPARE(plain.completions, 1);
        QVERIFY(plain.time.requestedSleeps().isEmpty());

        Splash ready;
        ready.ready = true;
        ready.closeAfterMinimumDisplay();
        QCOMPARE(ready.completions, 0);
        ready.time.advance(0.65);
        QCOMPARE(ready.completions, 1);
        QCOMPARE(ready.time.requestedSleeps(), QList<double>{0.65});
    }

    void secondTimedCloseReplacesTheFirst()
    {
        Splash splash;
        splash.controller.show();
        int first = 0;
        splash.controller.closeAfterMinimumDisplay([] { return false; }, [&first] { ++first; });
        drainEvents();
        splash.time.advance(1.0);
        splash.closeAfterMinimumDisplay();
        QCOMPARE(splash.time.requestedSleeps(), (QList<double>{2.0, 1.0}));
        splash.time.runUntilIdle();
        QCOMPARE(first, 0);
        QCOMPARE(splash.completions, 1);
    }

    void closeCancelsTheTimedClose_data()
    {
        QTest::addColumn<double>("closeAfter");
        QTest::newRow("during the minimum display") << 1.0;
        QTest::newRow("during the ready hold") << 2.3;
    }
    void closeCancelsTheTimedClose()
    {
        QFETCH(double, closeAfter);
        Splash splash;
        splash.ready = true;
        splash.controller.show();
        QPointer<QWidget> window = splash.controller.window();
        splash.closeAfterMinimumDisplay();
        splash.time.advance(closeAfter);
        QVERIFY(window && window->isVisible());
        splash.controller.close();
        QVERIFY(!window || !window->isVisible());
        QVERIFY(!splash.controller.window());
        QVERIFY(!splash.controller.hasPendingClose());
        splash.time.runUntilIdle();
        drainEvents();
        QCOMPARE(splash.completions, 0);
    }

    void closeAtOnceLeavesNoCompletion()
    {
        // The delegate may close before the queued close has even started.
        Splash splash;
        splash.controller.show();
        splash.time.advance(5);
        splash.controller.closeAfterMinimumDisplay([] { return false; }, [&splash] { ++splash.completions; });
        splash.controller.close();
        drainEvents();
        splash.time.runUntilIdle();
        QCOMPARE(splash.completions, 0);
    }

    void phaseChangeFollowsReduceMotion_data()
    {
        QTest::addColumn<bool>("reduceMotion");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void phaseChangeFollowsReduceMotion()
    {
        QFETCH(bool, reduceMotion);
        QCOMPARE(ImmediateSplashView::phaseAnimationDuration(reduceMotion), reduceMotion ? 0.0 : 0.2);
        Splash splash;
        splash.displayOptions.reduceMotion = reduceMotion;
        splash.ready = true;
        splash.controller.show();
        auto *view = splash.controller.window()->findChild<ImmediateSplashView *>();
        QVERIFY(view);
        QVERIFY(!view->phaseAnimation());
        splash.time.advance(2.0);
        splash.closeAfterMinimumDisplay();
        QCOMPARE(splash.controller.phase(), EarlySplashPhase::ready);
        QCOMPARE(view->phaseAnimation() != nullptr, !reduceMotion);
    }

    void screenshots()
    {
        Splash splash;
        splash.ready = true;
        splash.controller.show();
        test::saveScreenshot(splash.controller.window(), QStringLiteral("early-splash-preparing"));
        splash.time.advance(2.0);
        splash.closeAfterMinimumDisplay();
        splash.time.advance(0.3); // past the check's fade
        QTest::qWait(260);
        test::saveScreenshot(splash.controller.window(), QStringLiteral("early-splash-ready"));
    }
};

QTEST_MAIN(TestEarlySplash)
#include "tst_early_splash.moc"
