#include "shell/EarlySplashController.h"

#include "core/Clock.h"
#include "core/Sleeper.h"
#include "platform/DisplayOptions.h"
#include "shell/EarlySplashLayout.h"
#include "shell/EarlySplashTiming.h"
#include "shell/EarlySplashWindow.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>

#include <cstdint>

namespace qorvel {

EarlySplashController::EarlySplashController(UptimeClock &clock, Sleeper &sleeper, DisplayOptions &displayOptions,
                                             QObject *parent)
    : QObject(parent), m_clock(clock), m_sleeper(sleeper), m_displayOptions(displayOptions)
{
}

EarlySplashController::~EarlySplashController()
{
    if (m_pendingClose)
        m_pendingClose->cancel();
    delete m_window.data();
}

std::optional<QRectF> EarlySplashController::visibleFrame()
{
    // The splash opens on the primary screen, not the one under the pointer.
    if (QScreen *primary = QGuiApplication::primaryScreen())
        return QRectF(primary->availableGeometry());
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (!screens.isEmpty())
        return QRectF(screens.first()->availableGeometry());
    return std::nullopt;
}

void EarlySplashController::show()
{
    const std::optional<QRectF> frame = visibleFrame();
    if (!m_window) {
        setPhase(EarlySplashPhase::preparing);
        m_window = makeWindow();
        m_shownAtUptime = m_clock.now();
    }
    QWidget *window = m_window;
    const bool wasVisible = window->isVisible();
    EarlySplashLayout::apply(*window, frame);
    window->show();
    if (wasVisible)
        window->raise();

    // Lay out once more after the window system has taken the window in: its first placement can
    // move it.
    QTimer::singleShot(0, this, [this, window = QPointer<QWidget>(window), frame] {
        if (window && window == m_window)
            EarlySplashLayout::apply(*window, frame);
    });
}

QWidget *EarlySplashController::makeWindow()
{
    auto *window = new EarlySplashWindow(new ImmediateSplashView(*this, m_displayOptions));
    window->resize(EarlySplashLayout::contentSize.toSize());
    return window;
}

void EarlySplashController::closeAfterMinimumDisplay(std::function<bool()> shouldShowReady,
                                                     std::function<void()> completion)
{
    if (m_pendingClose)
        m_pendingClose->cancel();
    double remaining = EarlySplashTiming::remainingDisplayDuration(m_shownAtUptime, m_clock.now());
    // Whole nanoseconds, as the timer takes them.
    remaining = double(std::uint64_t(remaining * 1e9)) / 1e9;
    CancelToken token;
    m_pendingClose = token;
    // Like any task, it starts on a later turn of the event loop: the caller finishes its own work
    // before `completion` can run.
    QMetaObject::invokeMethod(
        this,
        [this, remaining, token, shouldShowReady = std::move(shouldShowReady), completion = std::move(completion)] {
            runTimedClose(QPointer<EarlySplashController>(this), m_sleeper, remaining, token, shouldShowReady,
                          completion);
        },
        Qt::QueuedConnection);
}

QCoro::Task<void> EarlySplashController::runTimedClose(QPointer<EarlySplashController> self, Sleeper &sleeper,
                                                       double remaining, CancelToken token,
                                                       std::function<bool()> shouldShowReady,
                                                       std::function<void()> completion)
{
    if (remaining > 0)
        co_await sleeper.sleepUnlessCancelled(remaining, token); // a cancelled wait is tested just below
    if (token.isCancelled() || !self)
        co_return;
    if (shouldShowReady()) {
        self->setPhase(EarlySplashPhase::ready);
        co_await sleeper.sleepUnlessCancelled(EarlySplashTiming::readyPhaseDuration, token);
        if (token.isCancelled() || !self)
            co_return;
    }
    self->m_pendingClose.reset();
    self->closeImmediately();
    completion();
}

void EarlySplashController::close()
{
    if (m_pendingClose)
        m_pendingClose->cancel();
    m_pendingClose.reset();
    closeImmediately();
}

void EarlySplashController::closeImmediately()
{
    if (QWidget *window = m_window) {
        window->close();
        window->deleteLater();
    }
    m_window = nullptr;
    m_shownAtUptime.reset();
}

void EarlySplashController::setPhase(EarlySplashPhase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

} // namespace qorvel
