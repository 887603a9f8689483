#include "core/UserDefaults.h"
#include "correction/toast/AccessibilityMotionPolicy.h"
#include "correction/toast/CompactCorrectionPresentation.h"
#include "correction/toast/CompactCorrectionToastTiming.h"
#include "correction/toast/CorrectionBouncingDots.h"
#include "correction/toast/CorrectionCompactToastView.h"
#include "correction/toast/CorrectionToastController.h"
#include "correction/toast/CorrectionToastGeometry.h"
#include "correction/toast/CorrectionToastStatus.h"
#include "correction/toast/CorrectionToastStyle.h"
#include "correction/toast/CorrectionToastTextLabel.h"
#include "correction/toast/CorrectionToastView.h"
#include "correction/toast/NotchToastShape.h"

#include <QAccessible>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>
#include <limits>
#include <memory>

using namespace qorvel;
using Status = CorrectionToastStatusKind;
using Presentation = CorrectionToastStatusPresentation;
using Mode = CorrectionWritingMode;

Q_DECLARE_METATYPE(qorvel::CorrectionToastStatusKind)
Q_DECLARE_METATYPE(qorvel::CompactToastPlacement)
Q_DECLARE_METATYPE(qorvel::CompactCorrectionFeedbackState)
Q_DECLARE_METATYPE(qorvel::CompactCorrectionPresentation)
Q_DECLARE_METATYPE(qorvel::CorrectionToastStatusPresentation::Symbol)
Q_DECLARE_METATYPE(std::optional<double>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<qorvel::ToastScreen>)

namespace {
ToastScreen screenOf(QRectF frame, QRectF visible, double inset = 0)
{
    ToastScreen screen;
    screen.frame = frame;
    screen.visibleFrame = visible;
    screen.safeAreaTopInset = inset;
    return screen;
}

// A 1512 x 982 laptop screen with a 32-pt housing between x 662 and 850, and a 1920 x 1080 one
// without; both with a 32-pt top panel.
ToastScreen notched()
{
    ToastScreen screen = screenOf({0, 0, 1512, 982}, {0, 32, 1512, 950}, 32);
    screen.auxiliaryTopLeftArea = QRectF(0, 0, 662, 32);
    screen.auxiliaryTopRightArea = QRectF(850, 0, 662, 32);
    return screen;
}
ToastScreen plain()
{
    return screenOf({0, 0, 1920, 1080}, {0, 32, 1920, 1048});
}
} // namespace

class ToastPresentationTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void statusLine_data()
    {
        QTest::addColumn<Status>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<Presentation::Symbol>("symbol");
        QTest::addColumn<bool>("activity");
        QTest::addColumn<std::optional<QString>>("detail");
        QTest::addColumn<int>("detailLines");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("value");

        const auto none = std::optional<QString>();
        QTest::newRow("processing") << Status::processing() << "Correcting" << Presentation::Symbol::none << true
                                    << none << 0 << "Correction in progress" << "";
        QTest::newRow("processing contextual")
            << Status::processing(Mode::contextual) << QString::fromUtf8("Correcting \u00B7 Contextual")
            << Presentation::Symbol::none << true << none << 0 << "Contextual correction in progress" << "";
        QTest::newRow("success") << Status::success() << "Corrected" << Presentation::Symbol::checkmark << false
                                 << none << 0 << "Correction completed" << "";
        QTest::newRow("success proofread with notice")
            << Status::success(QStringLiteral("Served by Fast"), Mode::proofread)
            << QString::fromUtf8("Corrected \u00B7 Proofread") << Presentation::Symbol::checkmark << false
            << std::optional<QString>(QStringLiteral("Served by Fast")) << 0 << "Proofread correction completed"
            << "Served by Fast";
        QTest::newRow("error") << Status::error(QStringLiteral("No text selected.")) << "Error"
                               << Presentation::Symbol::warning << false
                               << std::optional<QString>(QStringLiteral("No text selected.")) << 3
                               << "Correction failed" << "No text selected.";
    }
    void statusLine()
    {
        QFETCH(Status, status);
        QFETCH(QString, title);
        QFETCH(Presentation::Symbol, symbol);
        QFETCH(bool, activity);
        QFETCH(std::optional<QString>, detail);
        QFETCH(int, detailLines);
        QFETCH(QString, label);
        QFETCH(QString, value);
        const auto p = Presentation::make(status);
        QCOMPARE(p.title, title);
        QCOMPARE(p.symbol, symbol);
        QCOMPARE(p.showsActivity, activity);
        QCOMPARE(p.detail, detail);
        QCOMPARE(p.detailMaximumLines, detailLines);
        QCOMPARE(p.accessibilityLabel, label);
        QCOMPARE(p.accessibilityValue, value);
        QCOMPARE(p.titleOpacity, status.kind() == Status::Case::error ? 0.95 : 0.92);
    }

    // The status line is one element for screen readers: its label as name, notice or message as
    // value (and description, which the accessibility bus carries), and none of its parts read on
    // their own.
    void statusLineIsOneAccessibleElement()
    {
        CorrectionToastStatus line(Status::success(QStringLiteral("Served by Fast"), Mode::contextual), true);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(&line);
        QVERIFY(accessible);
        QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Contextual correction completed"));
        QCOMPARE(accessible->text(QAccessible::Value), QStringLiteral("Served by Fast"));
        QCOMPARE(accessible->text(QAccessible::Description), QStringLiteral("Served by Fast"));
        QCOMPARE(accessible->childCount(), 0);
    }

    void dismissDelay_data()
    {
        QTest::addColumn<CompactCorrectionFeedbackState>("state");
        QTest::addColumn<CompactCorrectionPresentation>("presentation");
        QTest::addColumn<std::optional<double>>("delay");
        using S = CompactCorrectionFeedbackState;
        using P = CompactCorrectionPresentation;
        QTest::newRow("processing notch") << S::processing << P(P::notch) << std::optional<double>();
        QTest::newRow("processing mini") << S::processing << P(P::mini) << std::optional<double>();
        QTest::newRow("success notch") << S::success << P(P::notch) << std::optional<double>(1.2);
        QTest::newRow("success mini") << S::success << P(P::mini) << std::optional<double>(0.7);
        QTest::newRow("error notch") << S::error << P(P::notch) << std::optional<double>(4.5);
        QTest::newRow("error mini") << S::error << P(P::mini) << std::optional<double>(4.5);
    }
    void dismissDelay()
    {
        QFETCH(CompactCorrectionFeedbackState, state);
        QFETCH(CompactCorrectionPresentation, presentation);
        QFETCH(std::optional<double>, delay);
        QCOMPARE(CompactCorrectionToastTiming::dismissDelay(state, presentation), delay);
    }

    void motionPolicy()
    {
        QCOMPARE(AccessibilityMotionPolicy::make(true), (AccessibilityMotionPolicy{0, 0, 0, 0}));
        QCOMPARE(AccessibilityMotionPolicy::make(false), (AccessibilityMotionPolicy{0.22, 18, 0.2, 16}));
    }

    void presentationPreference_data()
    {
        QTest::addColumn<QVariant>("showNotifications");
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<CompactToastPlacement>("placement");
        QTest::addColumn<bool>("enabled");
        const QVariant absent;
        QTest::newRow("defaults") << absent << absent << CompactToastPlacement::notch << true;
        QTest::newRow("previews on, mini stored") << QVariant(true) << QVariant("mini") << CompactToastPlacement::notch << true;
        QTest::newRow("previews absent, mini stored") << absent << QVariant("mini") << CompactToastPlacement::notch << true;
        QTest::newRow("previews off, mini") << QVariant(false) << QVariant("mini") << CompactToastPlacement::mini << false;
        QTest::newRow("previews off, notch") << QVariant(false) << QVariant("notch") << CompactToastPlacement::notch << false;
        QTest::newRow("previews off, unknown") << QVariant(false) << QVariant("Mini") << CompactToastPlacement::notch << false;
        QTest::newRow("previews off, absent") << QVariant(false) << absent << CompactToastPlacement::notch << false;
        QTest::newRow("previews off, wrong type") << QVariant(false) << QVariant(1) << CompactToastPlacement::notch << false;
        QTest::newRow("switch of wrong type reads as on") << QVariant("false") << QVariant("mini") << CompactToastPlacement::notch << true;
    }
    void presentationPreference()
    {
        QFETCH(QVariant, showNotifications);
        QFETCH(QVariant, stored);
        QFETCH(CompactToastPlacement, placement);
        QFETCH(bool, enabled);
        UserDefaults defaults;
        auto put = [&defaults](const QString &key, const QVariant &value) {
            if (value.typeId() == QMetaType::Bool)
                defaults.setBool(key, value.toBool());
            else if (value.typeId() == QMetaType::Int)
                defaults.setInteger(key, value.toInt());
            else if (value.isValid())
                defaults.setString(key, value.toString());
        };
        put(QStringLiteral("showNotifications"), showNotifications);
        put(QStringLiteral("compactCorrectionPresentation"), stored);
        QCOMPARE(CorrectionToastController::isEnabled(defaults), enabled);
        QCOMPARE(CorrectionToastController::compactToastPlacement(defaults), placement);
    }

    void presentationCases()
    {
        using P = CompactCorrectionPresentation;
        QCOMPARE(P::allCases().size(), 2);
        QCOMPARE(P(P::notch).rawValue(), QStringLiteral("notch"));
        QCOMPARE(P(P::notch).title(), QStringLiteral("Notch"));
        QCOMPARE(P(P::mini).rawValue(), QStringLiteral("mini"));
        QCOMPARE(P(P::mini).title(), QStringLiteral("Subtle"));
        QCOMPARE(P::storedValue(QStringLiteral("mini")), std::optional<P>(P::mini));
        QVERIFY(!P::storedValue(QStringLiteral("pill")).has_value());
        QVERIFY(!P::storedValue(std::nullopt).has_value());
    }

    // Zero, unset and non-finite values read as the default; the rest is kept between 1.2 s and one hour.
    void previewDuration_data()
    {
        QTest::addColumn<std::optional<double>>("stored");
        QTest::addColumn<double>("seconds");
        QTest::newRow("absent") << std::optional<double>() << 3.5;
        QTest::newRow("zero") << std::optional<double>(0) << 3.5;
        QTest::newRow("half a second") << std::optional<double>(0.5) << 1.2;
        QTest::newRow("negative") << std::optional<double>(-4) << 1.2;
        QTest::newRow("thirty") << std::optional<double>(30) << 30.0;
        QTest::newRow("one hour") << std::optional<double>(3600) << 3600.0;
        QTest::newRow("a year") << std::optional<double>(31536000) << 3600.0;
        QTest::newRow("not a number") << std::optional<double>(std::numeric_limits<double>::quiet_NaN()) << 3.5;
        QTest::newRow("infinity") << std::optional<double>(std::numeric_limits<double>::infinity()) << 3.5;
        QTest::newRow("minus infinity") << std::optional<double>(-std::numeric_limits<double>::infinity()) << 3.5;
    }
    void previewDuration()
    {
        QFETCH(std::optional<double>, stored);
        QFETCH(double, seconds);
        QCOMPARE(CorrectionToastController::previewDuration(stored), seconds);
    }

    void previewDurationFromDefaults()
    {
        UserDefaults defaults;
        QCOMPARE(CorrectionToastController::previewDuration(defaults), 3.5);
        defaults.setInteger(QStringLiteral("correctionPreviewDuration"), 5);
        QCOMPARE(CorrectionToastController::previewDuration(defaults), 5.0);
        defaults.setString(QStringLiteral("correctionPreviewDuration"), QStringLiteral("30"));
        QCOMPARE(CorrectionToastController::previewDuration(defaults), 3.5);
    }

    void compactLayout_data()
    {
        QTest::addColumn<std::optional<ToastScreen>>("screen");
        QTest::addColumn<Status>("status");
        QTest::addColumn<CompactToastPlacement>("placement");
        QTest::addColumn<CorrectionToastLayout>("layout");
        const auto mini = CompactToastPlacement::mini;
        const auto notch = CompactToastPlacement::notch;
        const auto wide = std::optional<ToastScreen>(screenOf({0, 0, 1000, 800}, {0, 0, 1000, 800}));
        const auto narrow = std::optional<ToastScreen>(screenOf({0, 0, 250, 800}, {0, 0, 250, 800}));
        const auto err = Status::error(QStringLiteral("x"));
        const auto notice = Status::success(QStringLiteral("n"));
        QTest::newRow("mini processing") << wide << Status::processing() << mini << CorrectionToastLayout{false, 260, 38, 0};
        QTest::newRow("mini success") << wide << Status::success() << mini << CorrectionToastLayout{false, 280, 38, 0};
        QTest::newRow("mini success notice") << wide << notice << mini << CorrectionToastLayout{false, 280, 54, 0};
        QTest::newRow("mini error 1000") << wide << err << mini << CorrectionToastLayout{false, 360, 80, 0};
        QTest::newRow("mini error 250") << narrow << err << mini << CorrectionToastLayout{false, 240, 80, 0};
        QTest::newRow("mini error no screen") << std::optional<ToastScreen>() << err << mini << CorrectionToastLayout{false, 360, 80, 0};
        QTest::newRow("top processing") << std::optional(plain()) << Status::processing() << notch << CorrectionToastLayout{false, 260, 56, 14};
        QTest::newRow("top success") << std::optional(plain()) << Status::success() << notch << CorrectionToastLayout{false, 280, 56, 14};
        QTest::newRow("top success notice") << std::optional(plain()) << notice << notch << CorrectionToastLayout{false, 280, 72, 14};
        QTest::newRow("top error") << std::optional(plain()) << err << notch << CorrectionToastLayout{false, 390, 98, 14};
        QTest::newRow("housing processing") << std::optional(notched()) << Status::processing() << notch << CorrectionToastLayout{true, 360, 90, 48};
        QTest::newRow("housing success notice") << std::optional(notched()) << notice << notch << CorrectionToastLayout{true, 360, 106, 48};
        QTest::newRow("housing error") << std::optional(notched()) << err << notch << CorrectionToastLayout{true, 390, 132, 48};
    }
    void compactLayout()
    {
        QFETCH(std::optional<ToastScreen>, screen);
        QFETCH(Status, status);
        QFETCH(CompactToastPlacement, placement);
        QFETCH(CorrectionToastLayout, layout);
        QCOMPARE(CorrectionToastGeometry::compactToastLayout(screen, status, placement), layout);
    }

    void notchAndPlacement()
    {
        // No housing on an ordinary screen: top centre, just below the top panel.
        QVERIFY(!CorrectionToastGeometry::notchRect(plain()).has_value());
        QCOMPARE(CorrectionToastGeometry::notchPlacement({260, 56}, plain()), QRectF(830, 32, 260, 56));
        QCOMPARE(CorrectionToastGeometry::miniPlacement({260, 38}, plain()), QRectF(830, 1080 - 24 - 38, 260, 38));
        // Without any screen the 1440 x 900 fallback is used.
        QCOMPARE(CorrectionToastGeometry::notchPlacement({360, 90}, std::nullopt), QRectF(540, 0, 360, 90));

        // With a housing the toast hangs from the top of the screen, centred on the gap between the
        // two areas; areas missing or overlapping give a 184-pt housing in the middle.
        QCOMPARE(CorrectionToastGeometry::notchRect(notched()), std::optional<QRectF>(QRectF(662, 0, 188, 32)));
        QCOMPARE(CorrectionToastGeometry::notchPlacement({360, 90}, notched()), QRectF(576, 0, 360, 90));
        ToastScreen overlapping = notched();
        overlapping.auxiliaryTopRightArea = QRectF(600, 0, 900, 32);
        QCOMPARE(CorrectionToastGeometry::notchRect(overlapping), std::optional<QRectF>(QRectF(664, 0, 184, 32)));
        ToastScreen tall = notched();
        tall.safeAreaTopInset = 74;
        QCOMPARE(CorrectionToastGeometry::topPadding(tall), 68.0);
        QCOMPARE(CorrectionToastGeometry::topPadding(plain()), 14.0);
    }

    void targetScreen()
    {
        const ToastScreen left = screenOf({0, 0, 1920, 1080}, {0, 32, 1920, 1048});
        const ToastScreen right = screenOf({1920, 0, 1280, 1024}, {1920, 0, 1280, 1024});
        QCOMPARE(CorrectionToastGeometry::targetScreen({left, right}, {2000, 500}, left)->frame, right.frame);
        QCOMPARE(CorrectionToastGeometry::targetScreen({left, right}, {10, 10}, right)->frame, left.frame);
        // Pointer outside every screen: the main screen; no screen at all: none.
        QCOMPARE(CorrectionToastGeometry::targetScreen({left, right}, {-50, -50}, right)->frame, right.frame);
        QVERIFY(!CorrectionToastGeometry::targetScreen({}, {0, 0}, std::nullopt).has_value());
    }

    void previewLayout()
    {
        using G = CorrectionToastGeometry;
        // Short lines: the minimum width of 360 and the minimum height.
        const auto small = G::toastLayout(plain(), QStringLiteral("Hello there."), std::nullopt);
        QCOMPARE(small.width, 360.0);
        QCOMPARE(small.topPadding, 14.0);
        QCOMPARE(small.height, 14.0 + 78);
        QVERIFY(!small.attachesToNotch);
        // A routing notice adds its line.
        const QString lines = QStringLiteral("one\ntwo\nthree\nfour");
        QCOMPARE(G::toastLayout(plain(), lines, QStringLiteral("n")).height
                     - G::toastLayout(plain(), lines, std::nullopt).height,
                 13.0);

        // A very long line stops at the visible width minus 96, and never passes 820.
        const QString longLine = QStringLiteral("word ").repeated(400);
        QCOMPARE(G::toastLayout(plain(), longLine, std::nullopt).width, 820.0);
        const auto medium = screenOf({0, 0, 700, 800}, {0, 0, 700, 800});
        QCOMPARE(G::toastLayout(medium, longLine, std::nullopt).width, 604.0);
        const auto tiny = screenOf({0, 0, 300, 300}, {0, 0, 300, 300});
        QCOMPARE(G::toastLayout(tiny, longLine, std::nullopt).width, 360.0);
        // The text is at most 220 high; the toast is capped at 45 % of the visible height, within 180 ... 360.
        QCOMPARE(G::toastLayout(plain(), longLine, std::nullopt).height, 14.0 + 22 + 10 + 220 + 14);
        QCOMPARE(G::toastLayout(tiny, longLine, std::nullopt).height, 180.0);
        QCOMPARE(G::toastLayout(screenOf({0, 0, 1000, 600}, {0, 0, 1000, 600}), longLine, std::nullopt).height, 270.0);
        QVERIFY(G::toastLayout(notched(), QString(), std::nullopt).attachesToNotch);
    }

    void previewText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("preview");
        QTest::newRow("trimmed") << QStringLiteral("  \n Hello.\t\n") << QStringLiteral("Hello.");
        QTest::newRow("1200 kept") << QStringLiteral("a").repeated(1200) << QStringLiteral("a").repeated(1200);
        QTest::newRow("5000 cut") << QStringLiteral("b").repeated(5000) << QStringLiteral("b").repeated(1200) + "...";
        QTest::newRow("trimmed before counting")
            << QStringLiteral(" ").repeated(50) + QStringLiteral("c").repeated(1200) + QStringLiteral("\n\n")
            << QStringLiteral("c").repeated(1200);
        // Characters as the reader sees them: a flag of two code points counts once and is never split.
        const QString flag = QString::fromUtf8("\U0001F1EB\U0001F1F7");
        QTest::newRow("emoji counted as one") << flag.repeated(1201) << flag.repeated(1200) + "...";
        QTest::newRow("empty") << QString() << QString();
    }
    void previewText()
    {
        QFETCH(QString, text);
        QFETCH(QString, preview);
        QCOMPARE(CorrectionToastGeometry::previewText(text), preview);
    }

    void shape_data()
    {
        QTest::addColumn<bool>("attached");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QPointF>("inside");
        QTest::addColumn<QPointF>("outside");
        // Detached: a rounded rectangle; a height of 38 makes it a pill.
        QTest::newRow("pill") << false << QSizeF(260, 38) << QPointF(19, 19) << QPointF(3, 3);
        // Attached: the top edge spans the full width, the body is inset by the 20-pt ears.
        QTest::newRow("ears top") << true << QSizeF(360, 90) << QPointF(16, 3) << QPointF(5, 5);
        QTest::newRow("ears body") << true << QSizeF(360, 90) << QPointF(21, 45) << QPointF(19, 45);
        QTest::newRow("ears right") << true << QSizeF(360, 90) << QPointF(339, 45) << QPointF(341, 45);
        QTest::newRow("bottom corner") << true << QSizeF(360, 90) << QPointF(44, 70) << QPointF(22, 88);
        // Narrower than 80: the ears shrink to a quarter of the width.
        QTest::newRow("narrow") << true << QSizeF(60, 60) << QPointF(16, 30) << QPointF(14, 30);
    }
    void shape()
    {
        QFETCH(bool, attached);
        QFETCH(QSizeF, size);
        QFETCH(QPointF, inside);
        QFETCH(QPointF, outside);
        const QPainterPath path = NotchToastShape{20, 24, attached}.path(QRectF(QPointF(0, 0), size));
        QVERIFY(path.contains(inside));
        QVERIFY(!path.contains(outside));
        QCOMPARE(path.boundingRect(), QRectF(QPointF(0, 0), size));
    }

    void previewRuns_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::addColumn<bool>("differentiate");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<bool>("hasBackground");
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("underline");
        const QColor green = QColor::fromRgbF(0.35f, 0.98f, 0.65f);
        QTest::newRow("changed") << true << false << green << true << int(QFont::DemiBold) << false;
        QTest::newRow("changed, without colour") << true << true << green << true << int(QFont::DemiBold) << true;
        QTest::newRow("unchanged") << false << false << CorrectionToastStyle::white(0.92) << false << int(QFont::Normal) << false;
        QTest::newRow("unchanged, without colour") << false << true << CorrectionToastStyle::white(0.92) << false << int(QFont::Normal) << false;
    }
    void previewRuns()
    {
        QFETCH(bool, changed);
        QFETCH(bool, differentiate);
        QFETCH(QColor, foreground);
        QFETCH(bool, hasBackground);
        QFETCH(int, weight);
        QFETCH(bool, underline);
        const auto style = CorrectionToastView::runStyle(changed, differentiate);
        QCOMPARE(style.foreground, foreground);
        QCOMPARE(style.background.has_value(), hasBackground);
        QCOMPARE(int(style.weight), weight);
        QCOMPARE(style.underline, underline);
    }

    // The document holds the corrected text exactly, runs styled by whether they changed.
    void previewDocument()
    {
        QTextDocument document;
        const QList<CorrectionPreviewSegment> segments = {
            {QStringLiteral("Their"), false}, {QStringLiteral(" "), false}, {QStringLiteral("going"), true},
            {QStringLiteral(".\nNext line"), false}};
        CorrectionToastView::attributedText(document, segments, true);
        QCOMPARE(document.toPlainText(), QStringLiteral("Their going.\nNext line"));
        QCOMPARE(document.blockCount(), 2);
        const QTextBlock first = document.firstBlock();
        QList<QPair<QString, bool>> runs;
        for (auto it = first.begin(); !it.atEnd(); ++it)
            runs.append({it.fragment().text(), it.fragment().charFormat().fontUnderline()});
        QCOMPARE(runs, (QList<QPair<QString, bool>>{{QStringLiteral("Their "), false}, {QStringLiteral("going"), true},
                                                    {QStringLiteral("."), false}}));
    }

    void bouncingDots()
    {
        QCOMPARE(CorrectionBouncingDots::restingOpacity(0), 0.45);
        QCOMPARE(CorrectionBouncingDots::restingOpacity(1), 0.65);
        QCOMPARE(CorrectionBouncingDots::restingOpacity(2), 0.85);
        // A dot peaks at 3.5 pt a quarter period in and rests during the negative half.
        const double period = 2 * M_PI / 7.5;
        QCOMPARE(CorrectionBouncingDots::lift(period / 4, 0), 3.5);
        QCOMPARE(CorrectionBouncingDots::lift(period * 3 / 4, 0), 0.0);
        // Each dot runs 0.8 rad behind the one before.
        QCOMPARE(CorrectionBouncingDots::lift(period / 4 + 0.8 / 7.5, 1), 3.5);

        CorrectionBouncingDots still(true);
        still.show();
        QVERIFY(!still.isAnimating());
        CorrectionBouncingDots moving(false);
        moving.show();
        QVERIFY(moving.isAnimating());
        moving.hide();
        QVERIFY(!moving.isAnimating());
    }

    // A notice that says what of the user's clipboard was lost is shown whole, in every toast that
    // carries it: the toast grows by the lines it wraps onto, and none is cut.
    void clipboardNoticeIsShownWhole_data()
    {
        QTest::addColumn<std::optional<ToastScreen>>("screen");
        QTest::addColumn<QString>("toast");
        for (const auto &[name, screen] : {std::pair{"plain screen", plain()}, std::pair{"housing", notched()}})
            for (const char *toast : {"preview", "compact", "mini"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(toast), QLatin1String(name))))
                    << std::optional(screen) << QString::fromLatin1(toast);
    }
    void clipboardNoticeIsShownWhole()
    {
        QFETCH(std::optional<ToastScreen>, screen);
        QFETCH(QString, toast);
        const QString notice = QStringLiteral("Part of your clipboard could not be read from the app it came from and "
                                              "was not put back. Copy it again before you paste it.");
        std::unique_ptr<QWidget> view;
        if (toast == QLatin1String("preview")) {
            const auto layout = CorrectionToastGeometry::toastLayout(screen, QStringLiteral("the cat"), notice);
            view = std::make_unique<CorrectionToastView>(QList<CorrectionPreviewSegment>{{QStringLiteral("the cat"), true}},
                                                         std::nullopt, notice, layout.width, layout.height,
                                                         layout.topPadding, layout.attachesToNotch, false);
        } else {
            const bool mini = toast == QLatin1String("mini");
            const auto layout = CorrectionToastGeometry::compactToastLayout(
                screen, Status::success(notice), mini ? CompactToastPlacement::mini : CompactToastPlacement::notch);
            view = std::make_unique<CorrectionCompactToastView>(Status::success(notice), layout.width, layout.height,
                                                                layout.topPadding, layout.attachesToNotch, mini, true);
        }
        view->show();
        const auto *label = view->findChild<CorrectionToastTextLabel *>(QStringLiteral("statusDetail"));
        QVERIFY(label);
        const QStringList lines = label->visibleLines(label->width());
        QVERIFY2(lines.size() > 1, qPrintable(lines.join(u'|')));
        QCOMPARE(lines.join(u' '), notice);
        // Every line has its room, within the toast and clear of its rounded sides.
        const QRect shown(label->mapTo(view.get(), QPoint(0, 0)), label->size());
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 high, needs %2").arg(label->height()).arg(label->heightForWidth(label->width()))));
        QVERIFY2(view->rect().contains(shown), qPrintable(QStringLiteral("%1 of %2").arg(
                                                          QString::number(shown.bottom()), QString::number(view->height()))));
        QCOMPARE(shown.left(), CorrectionToastStyle::noticeMargin);
    }

    // A message longer than three lines is cut at the third, which ends in an ellipsis.
    void messageLines()
    {
        const QFont font = CorrectionToastStyle::font(11.5, QFont::Medium);
        const QString longMessage = QStringLiteral("The correction service could not be reached right now. ").repeated(6);
        const QStringList lines = CorrectionToastTextLabel::wrappedLines(longMessage, font, 300, 3);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.last().endsWith(QChar(0x2026)));
        QVERIFY(!lines.first().endsWith(QChar(0x2026)));
        QCOMPARE(CorrectionToastTextLabel::wrappedLines(QStringLiteral("Short."), font, 300, 3),
                 QStringList{QStringLiteral("Short.")});
        // A one-line notice is cut on its only line.
        const QStringList notice = CorrectionToastTextLabel::wrappedLines(longMessage, font, 200, 1);
        QCOMPARE(notice.size(), 1);
        QVERIFY(notice.first().endsWith(QChar(0x2026)));
    }
};

QTEST_MAIN(ToastPresentationTest)
#include "tst_toast_presentation.moc"
