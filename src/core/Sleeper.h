#pragma once

#include "core/CancelToken.h"

#include <QCoroTask>

#include <coroutine>

namespace qorvel {

// The coroutine kit: CancelToken, Sleeper and these rules.
//
// Waiting. Every wait goes through a Sleeper so tests can run documented delays in virtual time. A
// wait that is part of an operation which fails when stopped uses sleep(), which throws
// CancellationError; a wait after which the caller only stops (or carries on regardless) uses
// sleepUnlessCancelled(), which says whether the time ran out.
//
// Results. Bind what a co_await answers to a variable before testing it: GCC 12 resumes a freed
// frame when a task that suspends is awaited inside an if or while condition.
//
// Holding an object across a suspension. A coroutine may outlive the object that started it, so
// after every co_await it touches that object only through a handle it tests first:
//  - a QObject: a QPointer to it (`self`), taken before the first suspension;
//  - anything else: its state lives in a shared core (std::shared_ptr), and the coroutine holds a
//    std::weak_ptr to the core, which it locks after each suspension.
// An owner that should end its coroutines' waits when it goes cancels a token of its own in its
// destructor; that ends waits early but does not replace the test above.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Completes after `seconds`; throws CancellationError at once when `token` is or becomes cancelled.
    virtual QCoro::Task<void> sleep(double seconds, CancelToken token = {}) = 0;
    // Real time on the event loop.
    static Sleeper &system();

    // Sleeps like sleep(), but never throws for cancellation: true when the time ran out, false when
    // `token` was (or became) cancelled first.
    QCoro::Task<bool> sleepUnlessCancelled(double seconds, CancelToken token);
};

// Real time on the Qt event loop (precise timers: coarse ones may fire about 5% early).
class TimerSleeper final : public Sleeper {
public:
    QCoro::Task<void> sleep(double seconds, CancelToken token = {}) override;
    static TimerSleeper &shared();

    // When the application ends: every wait still running ends as cancelled, and the coroutines
    // waiting finish (and free themselves) while this delivers the events that resume them, instead
    // of staying suspended past the end of main.
    static void endPendingWaits();
};

namespace detail {
// One waiting coroutine's alarm: a timer, a virtual clock or a cancellation fires it. The coroutine
// resumes on the next turn of the event loop, never inside the call that fired it, so whoever cancels
// a token finishes its own work first.
class Waker : public QObject {
    Q_OBJECT
public:
    void wake();
    // Wakes it as cancelled: the wait throws CancellationError whatever its token says.
    void end();
    bool fired() const { return m_fired; }
    bool ended() const { return m_ended; }

    struct Awaiter {
        Waker *waker;
        bool await_ready() const noexcept { return waker->m_fired; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { waker->m_handle = handle; }
        void await_resume() const noexcept {}
    };
    Awaiter wait() { return Awaiter{this}; }

private:
    bool m_fired = false;
    bool m_ended = false;
    std::coroutine_handle<> m_handle;
};

// Waits until `waker` fires or `token` is cancelled; throws CancellationError in the latter case.
QCoro::Task<void> waitForWake(Waker &waker, CancelToken token);
} // namespace detail

} // namespace qorvel
