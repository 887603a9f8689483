#include "core/Sleeper.h"

#include <QCoreApplication>
#include <QSet>
#include <QTimer>

#include <cmath>

namespace qorvel {

namespace detail {
void Waker::wake()
{
    if (m_fired)
        return;
    m_fired = true;
    if (auto handle = std::exchange(m_handle, {}))
        QMetaObject::invokeMethod(this, [handle] { handle.resume(); }, Qt::QueuedConnection);
}

void Waker::end()
{
    m_ended = true;
    wake();
}

QCoro::Task<void> waitForWake(Waker &waker, CancelToken token)
{
    token.throwIfCancelled();
    token.onCancel(&waker, [&waker] { waker.wake(); });
    co_await waker.wait();
    if (waker.ended())
        throw CancellationError();
    token.throwIfCancelled();
}
} // namespace detail

QCoro::Task<bool> Sleeper::sleepUnlessCancelled(double seconds, CancelToken token)
{
    try {
        co_await sleep(seconds, token);
    } catch (const CancellationError &) {
        co_return false;
    }
    co_return true;
}

namespace {
// The timers' wakers now waiting, on the main thread.
QSet<detail::Waker *> &pendingWakers()
{
    static QSet<detail::Waker *> wakers;
    return wakers;
}

struct PendingWait {
    detail::Waker *waker;
    explicit PendingWait(detail::Waker *w) : waker(w) { pendingWakers().insert(w); }
    ~PendingWait() { pendingWakers().remove(waker); }
    PendingWait(const PendingWait &) = delete;
    PendingWait &operator=(const PendingWait &) = delete;
};
} // namespace

void TimerSleeper::endPendingWaits()
{
    // A coroutine ending may start another wait: a few rounds end those too.
    for (int round = 0; round < 4 && !pendingWakers().isEmpty(); ++round) {
        const QSet<detail::Waker *> wakers = pendingWakers();
        for (detail::Waker *waker : wakers)
            waker->end();
        QCoreApplication::sendPostedEvents();
    }
}

QCoro::Task<void> TimerSleeper::sleep(double seconds, CancelToken token)
{
    token.throwIfCancelled();
    detail::Waker waker;
    const PendingWait pending(&waker);
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &waker, [&waker] { waker.wake(); });
    const double ms = std::isfinite(seconds) ? std::max(0.0, seconds * 1000.0) : 0.0;
    timer.start(int(std::min(ms, double(std::numeric_limits<int>::max()))));
    co_await detail::waitForWake(waker, token);
}

} // namespace qorvel
