#pragma once

#include "core/CancelToken.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <optional>

namespace qorvel {

class Sleeper;

// The plan of the next proactive renewal and the wait for its moment: it runs 120 s before the
// planned expiry (at once when less is left), only while no registered request is in flight, and only
// if nothing paused it since it started waiting. Knows nothing of sessions. Main thread only.
class VPSRefreshScheduler : public QObject {
    Q_OBJECT
public:
    using Operation = std::function<QCoro::Task<void>()>;

    static constexpr double leadSeconds = 120;
    static constexpr double windowSeconds = 3600;

    // `now`: seconds since 1970.
    VPSRefreshScheduler(std::function<double()> now, Sleeper &sleeper, QObject *parent = nullptr);
    ~VPSRefreshScheduler() override;

    // Drops the plan and ends the wait.
    void cancel();
    // A request of the cloud client starts: the wait pauses until the last one ends.
    void beginUse(const QUuid &id);
    void endUse(const QUuid &id);
    // Replaces the plan; an absent or non-finite expiry leaves none.
    void schedule(std::optional<double> expiresAt, Operation operation);

    bool hasPlan() const { return m_plan.has_value(); }
    bool isWaiting() const { return m_pending.has_value(); }

private:
    struct Plan {
        double expiresAt;
        Operation operation;
    };

    void pause();
    void startIfIdle();
    static QCoro::Task<void> wait(QPointer<VPSRefreshScheduler> self, Sleeper &sleeper, double seconds,
                                  QUuid generation, CancelToken token);

    std::function<double()> m_now;
    Sleeper &m_sleeper;
    std::optional<CancelToken> m_pending;
    QUuid m_generation = QUuid::createUuid();
    QSet<QUuid> m_users;
    std::optional<Plan> m_plan;
};

} // namespace qorvel
