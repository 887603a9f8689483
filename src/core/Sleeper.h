#pragma once

#include "core/CancelToken.h"

#include <QCoroTask>

#include <coroutine>

namespace qorvel {

// Every wait goes through a Sleeper so tests can run documented delays in virtual time.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Completes after `seconds`; throws CancellationError at once when `token` is or becomes cancelled.
    virtual QCoro::Task<void> sleep(double seconds, CancelToken token = {}) = 0;
};

// Real time on the Qt event loop (precise timers: coarse ones may fire about 5% early).
class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(double seconds, CancelToken token = {}) override;
    static TimerSleeper &shared();
};

namespace detail {
// One waiting coroutine's alarm: a timer, a virtual clock or a cancellation fires it. The coroutine
// resumes on the next turn of the event loop, never inside the call that fired it, so whoever cancels
// a token finishes its own work first.
class Waker : public QObject {
    Q_OBJECT
public:
    void wake();
    bool fired() const { return m_fired; }

    struct Awaiter {
        Waker *waker;
        bool await_ready() const noexcept { return waker->m_fired; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waker->m_handle = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_fired = false;
    std::coroutine_handle<> m_handle;
};

// Waits until `waker` fires or `token` is cancelled; throws CancellationError in the latter case.
QCoro::Task<void> waitForWake(Waker &waker, CancelToken token);
} // namespace detail

} // namespace qorvel
