#include "Artefacts.h"
#include "FakeAnnouncer.h"
#include "FakeDisplayOptions.h"
#include "VirtualTime.h"
#include "core/UserDefaults.h"
#include "correction/toast/CorrectionCompactToastView.h"
#include "correction/toast/CorrectionToastController.h"
#include "correction/toast/CorrectionToastPanel.h"
#include "correction/toast/CorrectionToastScreens.h"
#include "correction/toast/CorrectionToastStatus.h"
#include "correction/toast/CorrectionToastView.h"

#include <QDir>
#include <QEnterEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

#include <memory>

using namespace qorvel;
using Mode = CorrectionWritingMode;

namespace {

// Screens and a pointer as scripted.
class FakeScreens final : public CorrectionToastScreens {
public:
    QList<ToastScreen> screens() const override { return list; }
    std::optional<ToastScreen> mainScreen() const override
    {
        return list.isEmpty() ? std::nullopt : std::optional<ToastScreen>(list.first());
    }
    QPointF pointerLocation() const override { return pointer; }

    QList<ToastScreen> list;
    QPointF pointer{100, 100};
};

ToastScreen screenOf(QRectF frame, QRectF visible)
{
    ToastScreen screen;
    screen.frame = frame;
    screen.visibleFrame = visible;
    return screen;
}

// One controller on virtual time, a 1920 x 1080 screen with a 32-pt top panel, and fakes.
struct Rig {
    test::VirtualTime time;
    UserDefaults defaults;
    test::FakeDisplayOptions display;
    test::FakeAnnouncer announcer;
    FakeScreens screens;
    std::unique_ptr<CorrectionToastController> controller;

    explicit Rig(bool reduceMotion = true)
    {
        display.reduceMotion = reduceMotion;
        screens.list = {screenOf({0, 0, 1920, 1080}, {0, 32, 1920, 1048})};
        controller = std::make_unique<CorrectionToastController>(time, time, defaults, display, announcer, screens);
    }

    QWidget *window() const { return controller->window(); }
    QRect frame() const { return window() ? QRect(window()->pos(), window()->size()) : QRect(); }
    template <typename View> View *view() const
    {
        auto *panel = qobject_cast<CorrectionToastPanel *>(window());
        return panel ? qobject_cast<View *>(panel->content()) : nullptr;
    }
    void previewsOff(const QString &presentation)
    {
        defaults.setBool(QStringLiteral("showNotifications"), false);
        defaults.setString(QStringLiteral("compactCorrectionPresentation"), presentation);
    }
};

void hover(QWidget *view, bool entering)
{
    if (entering) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(view, &event);
    } else {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(view, &event);
    }
}


} // namespace

class ToastControllerTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // The offscreen platform cannot raise windows or change their opacity; the toast asks for both.
        static QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType type, const QMessageLogContext &context, const QString &message) {
                if (message.startsWith(QLatin1String("This plugin does not support")))
                    return;
                previous(type, context, message);
            });
    }
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // Where each compact toast appears and how long it stays (under reduced motion, so it closes at
    // the very moment its delay ends).
    void compactToastTiming_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("presentation"); // empty: previews on
        QTest::addColumn<double>("delay"); // 0: stays
        QTest::addColumn<QRect>("frame");
        QTest::newRow("success top") << "success" << "" << 1.2 << QRect(820, 32, 280, 56);
        QTest::newRow("success pill") << "success" << "mini" << 0.7 << QRect(820, 1080 - 24 - 38, 280, 38);
        QTest::newRow("success top, previews off") << "success" << "notch" << 1.2 << QRect(820, 32, 280, 56);
        QTest::newRow("error top") << "error" << "" << 4.5 << QRect(765, 32, 390, 98);
        QTest::newRow("error pill") << "error" << "mini" << 4.5 << QRect(780, 1080 - 24 - 80, 360, 80);
        QTest::newRow("processing top") << "processing" << "" << 0.0 << QRect(830, 32, 260, 56);
        QTest::newRow("processing pill") << "processing" << "mini" << 0.0 << QRect(830, 1080 - 24 - 38, 260, 38);
    }
    void compactToastTiming()
    {
        QFETCH(QString, kind);
        QFETCH(QString, presentation);
        QFETCH(double, delay);
        QFETCH(QRect, frame);
        Rig rig;
        if (!presentation.isEmpty())
            rig.previewsOff(presentation);
        if (kind == QLatin1String("success"))
            rig.controller->showSuccess(std::nullopt, std::nullopt);
        else if (kind == QLatin1String("error"))
            rig.controller->showError(QStringLiteral("No text selected."));
        else
            rig.controller->showProcessing(Mode::proofread);

        QVERIFY(rig.window() && rig.window()->isVisible());
        QCOMPARE(rig.frame(), frame);
        QCOMPARE(rig.window()->windowOpacity(), 1.0);
        if (delay == 0) {
            rig.time.advance(3600);
            QVERIFY(rig.window());
            QVERIFY(!rig.controller->hasPendingDismissal());
            return;
        }
        rig.time.advance(delay - 0.01);
        QVERIFY(rig.window());
        rig.time.advance(0.01);
        QVERIFY(!rig.window());
    }

    // A new toast replaces the one on screen at once, and the old one's pending dismissal never
    // closes its successor.
    void replacement()
    {
        Rig rig;
        rig.controller->showProcessing(std::nullopt);
        QPointer<QWidget> processing = rig.window();
        rig.time.advance(30);
        rig.controller->showSuccess(std::nullopt, std::nullopt);
        QVERIFY(processing.isNull() || !processing->isVisible());
        QPointer<QWidget> first = rig.window();
        QVERIFY(first && first != processing);

        rig.time.advance(1.0);
        rig.controller->showSuccess(std::nullopt, Mode::contextual);
        QPointer<QWidget> second = rig.window();
        QVERIFY(second != first);
        rig.time.advance(0.5); // past the first one's 1.2 s
        QCOMPARE(rig.window(), second.data());
        rig.time.advance(0.7);
        QVERIFY(!rig.window());

        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(processing.isNull() && first.isNull() && second.isNull());
    }

    void forceDismiss()
    {
        Rig rig;
        rig.controller->forceDismiss(); // nothing on screen: nothing happens
        rig.controller->showProcessing(std::nullopt);
        rig.controller->forceDismiss();
        QVERIFY(!rig.window());
    }

    // The preview stays while the pointer rests on it and goes 2 s after the pointer leaves,
    // whatever its own duration.
    void previewHeldWhileHovered()
    {
        Rig rig;
        rig.controller->show(QStringLiteral("Their going home"), QStringLiteral("They're going home."), std::nullopt,
                             Mode::proofread);
        auto *view = rig.view<CorrectionToastView>();
        QVERIFY(view);
        rig.time.advance(3.0);
        hover(view, true);
        rig.time.advance(600);
        QVERIFY(rig.window());
        hover(view, false);
        rig.time.advance(1.99);
        QVERIFY(rig.window());
        rig.time.advance(0.01);
        QVERIFY(!rig.window());
    }

    void previewDismissedAfterItsDuration_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<double>("seconds");
        QTest::newRow("default") << QVariant() << 3.5;
        QTest::newRow("zero") << QVariant(0.0) << 3.5;
        QTest::newRow("below the minimum") << QVariant(0.5) << 1.2;
        QTest::newRow("thirty") << QVariant(30.0) << 30.0;
        QTest::newRow("capped at an hour") << QVariant(1e12) << 3600.0;
    }
    void previewDismissedAfterItsDuration()
    {
        QFETCH(QVariant, stored);
        QFETCH(double, seconds);
        Rig rig;
        if (stored.isValid())
            rig.defaults.setDouble(QStringLiteral("correctionPreviewDuration"), stored.toDouble());
        rig.controller->show(QStringLiteral("teh"), QStringLiteral("the"), std::nullopt, std::nullopt);
        QVERIFY(rig.view<CorrectionToastView>());
        rig.time.advance(seconds - 0.01);
        QVERIFY(rig.window());
        rig.time.advance(0.01);
        QVERIFY(!rig.window());
    }

    // A preview closed under the pointer may still report the pointer leaving; that must not start
    // a dismissal of the toast that replaced it.
    void leaveOfReplacedPreviewIsIgnored()
    {
        Rig rig;
        rig.controller->show(QStringLiteral("teh"), QStringLiteral("the"), std::nullopt, std::nullopt);
        auto *preview = rig.view<CorrectionToastView>();
        hover(preview, true);
        rig.controller->showProcessing(std::nullopt);
        hover(preview, false);
        rig.time.advance(60);
        QVERIFY(rig.view<CorrectionCompactToastView>());
    }

    // With previews off, a pasted correction is a compact success, as a pill when so chosen; with
    // previews on, compact toasts stay at the top even when the pill is stored.
    void previewsOff()
    {
        Rig rig;
        rig.previewsOff(QStringLiteral("mini"));
        rig.controller->show(QStringLiteral("teh"), QStringLiteral("the"), QStringLiteral("Served by Fast"),
                             Mode::contextual);
        auto *compact = rig.view<CorrectionCompactToastView>();
        QVERIFY(compact);
        QCOMPARE(compact->statusLine()->status(),
                 CorrectionToastStatusKind::success(QStringLiteral("Served by Fast"), Mode::contextual));
        QCOMPARE(rig.frame(), QRect(820, 1080 - 24 - 54, 280, 54));
        QCOMPARE(rig.announcer.announcements.size(), 1); // the success's announcement
        rig.time.advance(0.7);
        QVERIFY(!rig.window());

        rig.defaults.setBool(QStringLiteral("showNotifications"), true);
        rig.controller->showError(QStringLiteral("Nothing to correct."));
        QCOMPARE(rig.frame().top(), 32);
    }

    void announcements()
    {
        Rig rig;
        rig.controller->showProcessing(std::nullopt);
        rig.controller->showProcessing(Mode::proofread);
        rig.controller->showSuccess(std::nullopt, std::nullopt);
        rig.controller->showSuccess(QStringLiteral("notice"), Mode::contextual);
        rig.controller->showError(QStringLiteral("No text selected."));
        rig.controller->show(QStringLiteral("a"), QStringLiteral("b"), std::nullopt, Mode::proofread);
        const QList<QPair<QString, int>> expected = {
            {QStringLiteral("Correction in progress"), 10},
            {QStringLiteral("Proofread correction in progress"), 10},
            {QStringLiteral("Correction completed"), 50},
            {QStringLiteral("Contextual correction completed"), 50},
        };
        QCOMPARE(rig.announcer.announcements, expected);
    }

    // Top toasts slide down from 18 pt above their place and leave upwards; pills rise from 18 pt
    // below and leave downwards. The window closes 0.22 s after its slide-out starts.
    void slides_data()
    {
        QTest::addColumn<bool>("mini");
        QTest::addColumn<int>("direction");
        QTest::newRow("top") << false << 1;
        QTest::newRow("pill") << true << -1;
    }
    void slides()
    {
        QFETCH(bool, mini);
        QFETCH(int, direction);
        Rig rig(false);
        if (mini)
            rig.previewsOff(QStringLiteral("mini"));
        rig.controller->showSuccess(std::nullopt, std::nullopt);
        const int targetY = mini ? 1080 - 24 - 38 : 32;
        QCOMPARE(rig.controller->dismissalOffsetDirection(), double(direction));
        QCOMPARE(rig.frame().top(), targetY - 18 * direction);
        QCOMPARE(rig.window()->windowOpacity(), 0.0);

        rig.time.advance(0.11);
        const int halfway = rig.frame().top();
        QVERIFY(direction > 0 ? (halfway > targetY - 18 && halfway < targetY)
                              : (halfway < targetY + 18 && halfway > targetY));
        QVERIFY(rig.window()->windowOpacity() > 0 && rig.window()->windowOpacity() < 1);
        rig.time.advance(0.14); // past the next frame after the 0.22 s slide
        QCOMPARE(rig.frame().top(), targetY);
        QCOMPARE(rig.window()->windowOpacity(), 1.0);

        const double delay = mini ? 0.7 : 1.2;
        rig.time.advance(delay - 0.25);
        QVERIFY(rig.window());
        rig.time.advance(0.21);
        QCOMPARE(rig.frame().top(), targetY - 16 * direction);
        QCOMPARE(rig.window()->windowOpacity(), 0.0);
        rig.time.advance(0.009);
        QVERIFY(rig.window());
        rig.time.advance(0.002);
        QVERIFY(!rig.window());
    }

    // Reduced motion: in place at once, closed at once, and no animation frames at all.
    void reduceMotionSkipsSlides()
    {
        Rig rig(true);
        rig.controller->show(QStringLiteral("teh"), QStringLiteral("the"), std::nullopt, std::nullopt);
        QCOMPARE(rig.window()->windowOpacity(), 1.0);
        QCOMPARE(rig.frame().top(), 32);
        rig.time.advance(3.5);
        QVERIFY(!rig.window());
        QCOMPARE(rig.time.requestedSleeps(), QList<double>{3.5});
    }

    // A toast that replaces one still sliding out is never closed by that slide's end.
    void replacementDuringSlideOut()
    {
        Rig rig(false);
        rig.controller->showSuccess(std::nullopt, std::nullopt);
        rig.time.advance(1.3); // sliding out
        rig.controller->showProcessing(std::nullopt);
        QPointer<QWidget> processing = rig.window();
        rig.time.advance(5);
        QCOMPARE(rig.window(), processing.data());
        QCOMPARE(rig.frame().top(), 32);
        QCOMPARE(rig.window()->windowOpacity(), 1.0);
    }

    void toastOnThePointersScreen()
    {
        Rig rig;
        rig.screens.list.append(screenOf({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}));
        rig.screens.pointer = QPointF(2500, 600);
        rig.controller->showProcessing(std::nullopt);
        QCOMPARE(rig.frame(), QRect(1920 + 640 - 130, 0, 260, 56));
        rig.screens.pointer = QPointF(-10, -10); // off every screen: the main one
        rig.controller->showProcessing(std::nullopt);
        QCOMPARE(rig.frame().left(), 830);
        rig.screens.list.clear(); // no screen at all: the 1440 x 900 fallback
        rig.controller->showProcessing(std::nullopt);
        QCOMPARE(rig.frame(), QRect(590, 0, 260, 56));
    }

    // The panel floats, never takes the focus, and lets clicks through unless it is a preview.
    void panelWindow()
    {
        Rig rig;
        rig.controller->showProcessing(std::nullopt);
        const Qt::WindowFlags common
            = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus;
        QCOMPARE(rig.window()->windowFlags() & common, common);
        QVERIFY(rig.window()->windowFlags().testFlag(Qt::WindowTransparentForInput));
        QVERIFY(rig.window()->testAttribute(Qt::WA_ShowWithoutActivating));
        QVERIFY(rig.window()->testAttribute(Qt::WA_TranslucentBackground));
        QVERIFY(!QApplication::activeWindow());

        rig.controller->show(QStringLiteral("a"), QStringLiteral("b"), std::nullopt, std::nullopt);
        QCOMPARE(rig.window()->windowFlags() & common, common);
        QVERIFY(!rig.window()->windowFlags().testFlag(Qt::WindowTransparentForInput));
    }

    // The preview shows the first 1200 characters of a long correction, compared with the captured
    // text cut the same way; changed words are underlined when colour alone must not carry meaning.
    void previewContent()
    {
        Rig rig;
        rig.display.differentiateWithoutColor = true;
        const QString corrected = QStringLiteral("The cat sat. ").repeated(400).trimmed();
        const QString captured = QStringLiteral("Teh cat sat. ") + QStringLiteral("The cat sat. ").repeated(399);
        rig.controller->show(captured, corrected, std::nullopt, std::nullopt);
        auto *view = rig.view<CorrectionToastView>();
        const QString shown = view->textView()->toPlainText();
        QCOMPARE(shown, corrected.left(1200) + QStringLiteral("..."));
        QCOMPARE(rig.display.differentiateReads, 1);

        QStringList underlined;
        for (auto it = view->textView()->document()->firstBlock().begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontUnderline())
                underlined.append(it.fragment().text());
        // The captured text is cut at the same place, so its "..." matches and only the fix stands out.
        QCOMPARE(underlined, QStringList{QStringLiteral("The")});
    }

    // A preview sized for its text shows it whole, bold changed words included; a longer one scrolls
    // and opens at its start.
    void previewFitsOrScrolls_data()
    {
        QTest::addColumn<QString>("captured");
        QTest::addColumn<QString>("corrected");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("two lines") << QStringLiteral("their going too the park tomorow , and i think its going to rain.\nok")
                                   << QStringLiteral("They're going to the park tomorrow, and I think it's going to rain.\nOK.")
                                   << false;
        QTest::newRow("one short line") << QStringLiteral("teh") << QStringLiteral("The") << false;
        QTest::newRow("long") << QStringLiteral("Teh long text. ").repeated(120)
                              << QStringLiteral("The long text. ").repeated(120) << true;
    }
    void previewFitsOrScrolls()
    {
        QFETCH(QString, captured);
        QFETCH(QString, corrected);
        QFETCH(bool, scrolls);
        Rig rig;
        rig.controller->show(captured, corrected, std::nullopt, std::nullopt);
        QTextEdit *text = rig.view<CorrectionToastView>()->textView();
        QCoreApplication::processEvents();
        QScrollBar *bar = text->verticalScrollBar();
        QCOMPARE(bar->maximum() > 0, scrolls);
        QCOMPARE(bar->isVisible(), scrolls);
        QCOMPARE(bar->value(), 0);
    }

    void screenshots()
    {
        Rig rig;
        rig.display.reduceMotion = false; // the dots as they move
        rig.controller->showProcessing(Mode::proofread);
        test::saveScreenshot(rig.window(), QStringLiteral("toast-processing"));
        rig.display.reduceMotion = true;
        rig.controller->showSuccess(QStringLiteral("Served by Fast: Very Fast was busy"), Mode::contextual);
        test::saveScreenshot(rig.window(), QStringLiteral("toast-success"));
        rig.controller->showError(QStringLiteral(
            "Qorvel could not reach the correction service. Check your connection and try again; if it keeps "
            "happening, export the diagnostics log from Settings and send it to us so we can look into it."));
        test::saveScreenshot(rig.window(), QStringLiteral("toast-error"));
        rig.controller->show(
            QStringLiteral("their going too the park tomorow , and i think its going to rain.\nBring you're umbrella"),
            QStringLiteral("They're going to the park tomorrow, and I think it's going to rain.\nBring your umbrella."),
            QStringLiteral("Served by Fast"), Mode::proofread);
        test::saveScreenshot(rig.window(), QStringLiteral("toast-preview"));
        rig.controller->show(QStringLiteral("Teh long text. ").repeated(120),
                             QStringLiteral("The long text. ").repeated(120), std::nullopt, std::nullopt);
        test::saveScreenshot(rig.window(), QStringLiteral("toast-preview-scrolling"));
        rig.previewsOff(QStringLiteral("mini"));
        rig.controller->showSuccess(std::nullopt, Mode::proofread);
        test::saveScreenshot(rig.window(), QStringLiteral("toast-pill-success"));
        rig.controller->showError(QStringLiteral("Select some text first."));
        test::saveScreenshot(rig.window(), QStringLiteral("toast-pill-error"));
    }
};

QTEST_MAIN(ToastControllerTest)
#include "tst_toast_controller.moc"
