#include "accounts/VPSRefreshScheduler.h"

#include "core/Sleeper.h"

#include <QPointer>

#include <cmath>

namespace qorvel {

VPSRefreshScheduler::VPSRefreshScheduler(std::function<double()> now, Sleeper &sleeper, QObject *parent)
    : QObject(parent), m_now(std::move(now)), m_sleeper(sleeper)
{
}

VPSRefreshScheduler::~VPSRefreshScheduler()
{
    pause();
}

void VPSRefreshScheduler::pause()
{
    m_generation = QUuid::createUuid();
    if (m_pending)
        std::exchange(m_pending, std::nullopt)->cancel();
}

void VPSRefreshScheduler::cancel()
{
    pause();
    m_plan.reset();
}

void VPSRefreshScheduler::beginUse(const QUuid &id)
{
    pause();
    m_users.insert(id);
}

void VPSRefreshScheduler::endUse(const QUuid &id)
{
    m_users.remove(id);
    startIfIdle();
}

void VPSRefreshScheduler::schedule(std::optional<double> expiresAt, Operation operation)
{
    cancel();
    if (expiresAt && std::isfinite(*expiresAt)) {
        m_plan = Plan{*expiresAt, std::move(operation)};
        startIfIdle();
    }
}

void VPSRefreshScheduler::startIfIdle()
{
    if (m_pending || !m_users.isEmpty() || !m_plan)
        return;
    const double remaining = m_plan->expiresAt - m_now();
    // Already expired, or too far ahead to plan for.
    if (!(remaining > 0) || remaining > windowSeconds) {
        m_plan.reset();
        return;
    }
    CancelToken token;
    m_pending = token;
    wait(QPointer<VPSRefreshScheduler>(this), m_sleeper, std::max(remaining - leadSeconds, 0.0), m_generation, token);
}

QCoro::Task<void> VPSRefreshScheduler::wait(QPointer<VPSRefreshScheduler> self, Sleeper &sleeper, double seconds,
                                            QUuid generation, CancelToken token)
{
    if (token.isCancelled())
        co_return;
    try {
        co_await sleeper.sleep(seconds, token);
    } catch (const CancellationError &) {
        co_return;
    }
    if (!self || token.isCancelled() || self->m_generation != generation || !self->m_users.isEmpty())
        co_return;
    self->m_pending.reset();
    const std::optional<Plan> plan = std::exchange(self->m_plan, std::nullopt);
    if (plan && plan->expiresAt > self->m_now() && plan->operation)
        co_await plan->operation();
}

} // namespace qorvel
