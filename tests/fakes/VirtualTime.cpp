#include "VirtualTime.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace qorvel::test {

VirtualTime::VirtualTime(double start, bool autoAdvance) : m_now(start), m_auto(autoAdvance) {}

VirtualTime::~VirtualTime() { *m_alive = false; }

QCoro::Task<void> VirtualTime::sleep(double seconds, CancelToken token)
{
    token.throwIfCancelled();
    m_requested.append(seconds);
    detail::Waker waker;
    const double delay = std::isfinite(seconds) ? std::max(0.0, seconds) : 0.0;
    m_sleepers.emplace(m_now + delay, &waker);
    scheduleAutoStep();
    auto alive = m_alive;
    try {
        co_await detail::waitForWake(waker, token);
    } catch (...) {
        if (*alive)
            for (auto i = m_sleepers.begin(); i != m_sleepers.end(); ++i)
                if (i->second == &waker) {
                    m_sleepers.erase(i);
                    break;
                }
        throw;
    }
}

void drainEvents()
{
    for (int i = 0; i < 8; ++i)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void VirtualTime::advance(double seconds) { advanceTo(m_now + seconds); }

void VirtualTime::advanceTo(double time)
{
    // An automatic step that comes due while the woken run (its events drained here) waits for the
    // outer step to end: taken inside it, each sleep of a long poll would nest a frame deeper.
    const bool outermost = !m_advancing;
    m_advancing = true;
    // What is already due runs first: a wait ended by a signal, not by the clock, resumes on the next
    // turn of the event loop.
    drainEvents();
    while (!m_sleepers.empty() && m_sleepers.begin()->first <= time) {
        auto first = m_sleepers.begin();
        m_now = std::max(m_now, first->first);
        detail::Waker *waker = first->second;
        m_sleepers.erase(first);
        waker->wake();
        drainEvents(); // the woken coroutine runs now, and may sleep again
    }
    m_now = std::max(m_now, time);
    if (outermost) {
        m_advancing = false;
        scheduleAutoStep();
    }
}

void VirtualTime::runUntilIdle(int maxSteps)
{
    for (int i = 0; i < maxSteps && !m_sleepers.empty(); ++i)
        advanceTo(m_sleepers.begin()->first);
}

void VirtualTime::setAutoAdvance(bool on)
{
    m_auto = on;
    scheduleAutoStep();
}

void VirtualTime::scheduleAutoStep()
{
    if (!m_auto || m_stepScheduled)
        return;
    m_stepScheduled = true;
    auto alive = m_alive;
    QTimer::singleShot(0, [this, alive] {
        if (!*alive)
            return;
        m_stepScheduled = false;
        if (!m_auto || m_sleepers.empty() || m_advancing)
            return;
        advanceTo(m_sleepers.begin()->first);
        scheduleAutoStep();
    });
}

} // namespace qorvel::test
