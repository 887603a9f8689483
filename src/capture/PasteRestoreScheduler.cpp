#include "capture/PasteRestoreScheduler.h"

#include <QCoroTask>

#include <algorithm>

namespace qorvel {

namespace {
// Holds the scheduler's state weakly and the action strongly; parameters live in the frame.
template<typename State>
QCoro::Task<void> runAfter(Sleeper &sleeper, double delay, std::weak_ptr<State> state,
                           std::function<void()> restore, CancelToken token)
{
    co_await sleeper.sleepUnlessCancelled(std::max(0.0, delay), token);
    if (token.isCancelled())
        co_return;
    if (auto alive = state.lock())
        alive->pending.reset();
    restore();
}
} // namespace

PasteRestoreScheduler::PasteRestoreScheduler(Sleeper &sleeper) : m_sleeper(sleeper) {}

void PasteRestoreScheduler::schedule(double delay, std::function<void()> restore)
{
    flush();
    CancelToken token;
    m_state->pending = Pending{restore, token};
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    runAfter(m_sleeper, delay, std::weak_ptr<State>(m_state), std::move(restore), token);
}

void PasteRestoreScheduler::flush()
{
    if (!m_state->pending)
        return;
    Pending pending = std::move(*m_state->pending);
    m_state->pending.reset();
    pending.token.cancel();
    pending.restore();
}

} // namespace qorvel
