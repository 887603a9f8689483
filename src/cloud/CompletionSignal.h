#pragma once

#include "core/Sleeper.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>

namespace qorvel {

// Work that others wait for: finish() wakes every waiter, and a wait after it ends at once. Shared
// by the probe a health check joins and the synchronisation later callers wait for. Main thread.
class CompletionSignal {
public:
    bool isFinished() const { return m_finished; }

    void finish()
    {
        m_finished = true;
        for (const QPointer<detail::Waker> &waiter : std::as_const(m_waiters)) {
            if (waiter)
                waiter->wake();
        }
        m_waiters.clear();
    }

    // Hold the signal (a shared_ptr to its owner) across this wait.
    QCoro::Task<void> wait()
    {
        if (m_finished)
            co_return;
        detail::Waker waker;
        m_waiters.append(QPointer<detail::Waker>(&waker));
        co_await detail::waitForWake(waker, CancelToken());
    }

private:
    bool m_finished = false;
    QList<QPointer<detail::Waker>> m_waiters;
};

} // namespace qorvel
