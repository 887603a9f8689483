#include "correction/toast/CorrectionToastController.h"

#include "core/Clock.h"
#include "core/Preferences.h"
#include "core/Sleeper.h"
#include "correction/preview/CorrectionPreviewDiff.h"
#include "correction/toast/CompactCorrectionToastTiming.h"
#include "correction/toast/CorrectionCompactToastView.h"
#include "correction/toast/CorrectionToastPanel.h"
#include "correction/toast/CorrectionToastScreens.h"
#include "correction/toast/CorrectionToastView.h"
#include "platform/Announcer.h"
#include "platform/DisplayOptions.h"
#include "ui/QorvelAccessibility.h"

#include <QEasingCurve>

#include <algorithm>

namespace qorvel {

namespace {
// The close after the slide-out comes this long after the slide ends.
constexpr double closeAfterSlideMargin = 0.02;

QRect pixelRect(const QRectF &rect)
{
    return QRect(qRound(rect.x()), qRound(rect.y()), qRound(rect.width()), qRound(rect.height()));
}

QRectF lerp(const QRectF &from, const QRectF &to, double t)
{
    auto mix = [t](double a, double b) { return a + (b - a) * t; };
    return QRectF(mix(from.x(), to.x()), mix(from.y(), to.y()), mix(from.width(), to.width()),
                  mix(from.height(), to.height()));
}
} // namespace

CorrectionToastController::CorrectionToastController(Sleeper &sleeper, UptimeClock &clock, UserDefaults &defaults,
                                                     DisplayOptions &displayOptions, Announcer &announcer,
                                                     CorrectionToastScreens &screens, QObject *parent)
    : QObject(parent), m_sleeper(sleeper), m_clock(clock), m_defaults(defaults), m_displayOptions(displayOptions),
      m_announcer(announcer), m_screens(screens)
{
}

CorrectionToastController::~CorrectionToastController()
{
    cancelDismiss();
    m_motionToken.cancel();
    delete m_window.data();
}

QWidget *CorrectionToastController::window() const
{
    return m_window.data();
}

bool CorrectionToastController::isEnabled(const UserDefaults &defaults)
{
    return Preferences::showNotifications.read(defaults);
}

CompactToastPlacement CorrectionToastController::compactToastPlacement(const UserDefaults &defaults)
{
    const auto presentation = CompactCorrectionPresentation::effectiveValue(
        isEnabled(defaults), Preferences::compactCorrectionPresentation.stored(defaults));
    return presentation == CompactCorrectionPresentation::mini ? CompactToastPlacement::mini
                                                               : CompactToastPlacement::notch;
}

double CorrectionToastController::previewDuration(std::optional<double> stored)
{
    return Preferences::correctionPreviewDuration.clamped(stored);
}

double CorrectionToastController::previewDuration(const UserDefaults &defaults)
{
    return Preferences::correctionPreviewDuration.read(defaults);
}

void CorrectionToastController::showProcessing(std::optional<CorrectionWritingMode> writingMode)
{
    showCompact(CorrectionToastStatusKind::processing(writingMode));
    announce(writingMode ? writingMode->title() + QStringLiteral(" correction in progress")
                         : QStringLiteral("Correction in progress"),
             int(AnnouncementPriority::low));
}

void CorrectionToastController::showSuccess(std::optional<QString> routingNotice,
                                            std::optional<CorrectionWritingMode> writingMode)
{
    showCompact(CorrectionToastStatusKind::success(std::move(routingNotice), writingMode));
    announce(writingMode ? writingMode->title() + QStringLiteral(" correction completed")
                         : QStringLiteral("Correction completed"),
             int(AnnouncementPriority::medium));
}

void CorrectionToastController::showError(const QString &message)
{
    showCompact(CorrectionToastStatusKind::error(message));
}

void CorrectionToastController::show(const QString &originalText, const QString &correctedText,
                                     std::optional<QString> routingNotice,
                                     std::optional<CorrectionWritingMode> writingMode)
{
    if (!isEnabled(m_defaults)) {
        showSuccess(std::move(routingNotice), writingMode);
        return;
    }
    cancelDismiss();
    closeWindow();

    const QString correctedPreview = CorrectionToastGeometry::previewText(correctedText);
    const QString capturedPreview = CorrectionToastGeometry::previewText(originalText);
    const auto segments = CorrectionPreviewDiff::segments(capturedPreview, correctedPreview);

    const auto screen = targetScreen();
    const auto layout = CorrectionToastGeometry::toastLayout(screen, correctedPreview, routingNotice, segments);
    const QRectF target = CorrectionToastGeometry::notchPlacement(QSizeF(layout.width, layout.height), screen);

    const auto motion = AccessibilityMotionPolicy::current(m_displayOptions);
    m_dismissalOffsetDirection = 1;
    const QRectF start = target.translated(0, -motion.presentationOffset);

    auto *view = new CorrectionToastView(segments, writingMode, std::move(routingNotice), layout.width, layout.height,
                                         layout.topPadding, layout.attachesToNotch,
                                         m_displayOptions.shouldDifferentiateWithoutColor());
    auto *panel = new CorrectionToastPanel(view, true);
    // Only the toast on screen reports hovering: a closing one may still send a last "left".
    view->setHoverHandler([this, panel = QPointer<QWidget>(panel)](bool hovered) {
        if (panel && panel == m_window)
            setHovered(hovered);
    });
    present(panel, start, target, motion);
    scheduleDismiss(previewDuration(m_defaults));
}

void CorrectionToastController::forceDismiss()
{
    if (m_window)
        dismiss(m_window);
}

void CorrectionToastController::setHovered(bool hovered)
{
    if (hovered)
        cancelDismiss();
    else
        scheduleDismiss(hoverExitDelay);
}

void CorrectionToastController::showCompact(const CorrectionToastStatusKind &status)
{
    cancelDismiss();
    closeWindow();

    const auto screen = targetScreen();
    const CompactToastPlacement placement = compactToastPlacement(m_defaults);
    const auto layout = CorrectionToastGeometry::compactToastLayout(screen, status, placement);
    const QSizeF size(layout.width, layout.height);
    const bool mini = placement == CompactToastPlacement::mini;
    const QRectF target = mini ? CorrectionToastGeometry::miniPlacement(size, screen)
                               : CorrectionToastGeometry::notchPlacement(size, screen);

    const bool reduceMotion = m_displayOptions.shouldReduceMotion();
    const auto motion = AccessibilityMotionPolicy::make(reduceMotion);
    m_dismissalOffsetDirection = mini ? -1 : 1;
    // Screen y grows downward: a top toast starts above its place, a pill below it.
    const QRectF start = target.translated(0, -motion.presentationOffset * m_dismissalOffsetDirection);

    auto *view = new CorrectionCompactToastView(status, layout.width, layout.height, layout.topPadding,
                                                layout.attachesToNotch, mini, reduceMotion);
    present(new CorrectionToastPanel(view, false), start, target, motion);

    if (const auto delay = CompactCorrectionToastTiming::dismissDelay(status.feedbackState(), presentationOf(placement)))
        scheduleDismiss(*delay);
}

std::optional<ToastScreen> CorrectionToastController::targetScreen() const
{
    return CorrectionToastGeometry::targetScreen(m_screens.screens(), m_screens.pointerLocation(),
                                                 m_screens.mainScreen());
}

void CorrectionToastController::present(CorrectionToastPanel *panel, const QRectF &startFrame,
                                        const QRectF &targetFrame, const AccessibilityMotionPolicy &motion)
{
    m_window = panel;
    m_dismissing = false;
    m_motionToken = CancelToken();
    if (motion.presentationDuration > 0) {
        panel->setWindowOpacity(0);
        panel->move(pixelRect(startFrame).topLeft());
        panel->show();
        animate(panel, startFrame, targetFrame, 0, 1, motion.presentationDuration, true, m_motionToken);
    } else {
        panel->setWindowOpacity(1);
        panel->move(pixelRect(targetFrame).topLeft());
        panel->show();
    }
}

void CorrectionToastController::scheduleDismiss(double seconds)
{
    cancelDismiss();
    CancelToken token;
    m_dismissToken = token;
    runScheduledDismiss(seconds, token);
}

void CorrectionToastController::cancelDismiss()
{
    if (m_dismissToken) {
        m_dismissToken->cancel();
        m_dismissToken.reset();
    }
}

void CorrectionToastController::dismiss(QWidget *window)
{
    if (!window || window != m_window || m_dismissing)
        return;
    cancelDismiss();
    if (m_displayOptions.shouldReduceMotion()) {
        closeWindow();
        return;
    }
    m_dismissing = true;
    m_motionToken.cancel(); // a slide-in still running stops where it is
    m_motionToken = CancelToken();
    runDismissal(m_window, m_motionToken);
}

void CorrectionToastController::closeWindow()
{
    m_motionToken.cancel();
    m_dismissing = false;
    if (QWidget *window = m_window.data()) {
        m_window.clear();
        window->hide();
        window->deleteLater();
    }
}

void CorrectionToastController::announce(const QString &text, int priority)
{
    QorvelAccessibility::announce(text, AnnouncementPriority(priority), m_announcer);
}

QCoro::Task<void> CorrectionToastController::runScheduledDismiss(double seconds, CancelToken token)
{
    QPointer<CorrectionToastController> self(this);
    const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(seconds, token);
    if (!ranOut || !self || token.isCancelled())
        co_return;
    m_dismissToken.reset();
    if (m_window)
        dismiss(m_window);
}

QCoro::Task<void> CorrectionToastController::runDismissal(QPointer<QWidget> window, CancelToken token)
{
    QPointer<CorrectionToastController> self(this);
    const double started = m_clock.now();
    const QRectF from(window->pos(), window->size());
    const QRectF end = from.translated(0, -m_dismissalOffsetDirection * 16);
    co_await animate(window, from, end, window->windowOpacity(), 0, 0.2, false, token);
    if (!self || token.isCancelled())
        co_return;
    const double remaining = started + 0.2 + closeAfterSlideMargin - m_clock.now();
    if (remaining > 0) {
        const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(remaining, token);
        if (!ranOut)
            co_return;
    }
    // A toast that replaced this one in the meantime is left alone.
    if (!self || !window || window != m_window)
        co_return;
    closeWindow();
}

QCoro::Task<void> CorrectionToastController::animate(QPointer<QWidget> window, QRectF from, QRectF to,
                                                     double fromOpacity, double toOpacity, double duration,
                                                     bool easeOut, CancelToken token)
{
    QPointer<CorrectionToastController> self(this);
    const QEasingCurve curve(easeOut ? QEasingCurve::OutQuad : QEasingCurve::InQuad);
    const double started = m_clock.now();
    for (;;) {
        if (!self || !window || token.isCancelled())
            co_return;
        const double progress = duration > 0 ? std::clamp((m_clock.now() - started) / duration, 0.0, 1.0) : 1.0;
        const double eased = curve.valueForProgress(progress);
        window->move(pixelRect(lerp(from, to, eased)).topLeft());
        window->setWindowOpacity(fromOpacity + (toOpacity - fromOpacity) * eased);
        if (progress >= 1)
            co_return;
        const bool ranOut = co_await m_sleeper.sleepUnlessCancelled(frameInterval, token);
        if (!ranOut)
            co_return;
    }
}

} // namespace qorvel
