#include "capture/PasteRestoreScheduler.h"

#include <QCoroSignal>

#include <algorithm>

namespace qorvel {

namespace {

QCoro::Task<void> runOnce(PasteRestoreScheduler::Restore restore, std::shared_ptr<PasteRestoreScheduler::Run> run)
{
    run->started = true;
    co_await restore();
    run->done = true;
    Q_EMIT run->finished();
}

// Holds the scheduler's state weakly and the action strongly; parameters live in the frame.
template<typename State>
QCoro::Task<void> runAfter(Sleeper &sleeper, double delay, std::weak_ptr<State> state,
                           PasteRestoreScheduler::Restore restore, std::shared_ptr<PasteRestoreScheduler::Run> run,
                           CancelToken token)
{
    co_await sleeper.sleepUnlessCancelled(std::max(0.0, delay), token);
    if (token.isCancelled())
        co_return;
    co_await runOnce(restore, run);
    // Pending until it has run: a flush meanwhile waits for it.
    if (auto alive = state.lock(); alive && alive->pending && alive->pending->run == run)
        alive->pending.reset();
}

} // namespace

PasteRestoreScheduler::PasteRestoreScheduler(Sleeper &sleeper) : m_sleeper(sleeper) {}

QCoro::Task<void> PasteRestoreScheduler::schedule(double delay, Restore restore)
{
    co_await flush();
    const CancelToken token;
    const auto run = std::make_shared<Run>();
    m_state->pending = Pending{restore, token, run};
    const std::weak_ptr<State> state = m_state;
    // Runs on its own; a QCoro task left unawaited finishes and frees itself.
    runAfter(m_sleeper, delay, state, restore, run, token);
}

QCoro::Task<void> PasteRestoreScheduler::flush()
{
    if (!m_state->pending)
        co_return;
    Pending pending = std::move(*m_state->pending);
    m_state->pending.reset();
    if (pending.run->started) {
        if (!pending.run->done) {
            auto finished = qCoro(pending.run.get(), &Run::finished);
            co_await finished;
        }
        co_return;
    }
    pending.token.cancel();
    co_await runOnce(pending.restore, pending.run);
}

} // namespace qorvel
