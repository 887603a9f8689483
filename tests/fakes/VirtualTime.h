#pragma once

#include "core/Clock.h"
#include "core/Sleeper.h"

#include <QDateTime>

#include <map>
#include <memory>

namespace qorvel::test {

// Runs queued resumptions of coroutines (wakes, finished awaits) until none is left.
void drainEvents();

// One virtual timeline serving as uptime clock and sleeper. Time moves only when a test advances it,
// or, with auto-advance on, whenever every pending sleep is waiting: the clock then jumps to the
// earliest deadline on the next turn of the event loop. A 600 s wait thus takes microseconds.
class VirtualTime final : public UptimeClock, public Sleeper {
public:
    explicit VirtualTime(double start = 1000.0, bool autoAdvance = false);
    ~VirtualTime() override;

    double now() const override { return m_now; }
    QCoro::Task<void> sleep(double seconds, CancelToken token = {}) override;

    // Moves time forward by `seconds`, waking each sleeper whose deadline passes, in deadline order.
    void advance(double seconds);
    void advanceTo(double time);
    // Wakes sleepers one deadline at a time until none is left (bounded).
    void runUntilIdle(int maxSteps = 10000);
    void setAutoAdvance(bool on);
    int pendingSleepers() const { return int(m_sleepers.size()); }
    // Every requested sleep duration, in order; lets tests check the documented waits.
    const QList<double> &requestedSleeps() const { return m_requested; }

private:
    void scheduleAutoStep();

    double m_now;
    bool m_auto;
    bool m_stepScheduled = false;
    bool m_advancing = false;
    std::multimap<double, detail::Waker *> m_sleepers;
    QList<double> m_requested;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class FakeWallClock final : public WallClock {
public:
    explicit FakeWallClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC))
        : m_now(std::move(start)) {}
    QDateTime now() const override { return m_now; }
    void advance(double seconds) { m_now = m_now.addMSecs(qint64(seconds * 1000)); }
    void set(QDateTime value) { m_now = std::move(value); }

private:
    QDateTime m_now;
};

} // namespace qorvel::test
