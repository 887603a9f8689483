#pragma once

#include "core/CancelToken.h"
#include "core/Sleeper.h"

#include <QCoroTask>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

// One planned restore: run once, by its timer or by a flush, whichever comes first.
class PasteRestoreRun : public QObject {
    Q_OBJECT
public:
    bool started = false;
    bool done = false;
Q_SIGNALS:
    void finished();
};

// Holds the one clipboard restore planned after a paste. A new plan or a flush runs the pending
// restore at once and completes once it has, so none is ever dropped and none runs after a newer
// snapshot was taken. A restore may have to read the clipboard first (whether another program's item
// is a copy of ours), which takes its owner's time.
class PasteRestoreScheduler {
public:
    using Restore = std::function<QCoro::Task<void>()>;

    explicit PasteRestoreScheduler(Sleeper &sleeper);
    // Dropping the scheduler does not cancel a planned restore.
    ~PasteRestoreScheduler() = default;
    PasteRestoreScheduler(const PasteRestoreScheduler &) = delete;
    PasteRestoreScheduler &operator=(const PasteRestoreScheduler &) = delete;

    // Runs `restore` after `delay` seconds (a negative delay counts as zero), once a pending one has run.
    QCoro::Task<void> schedule(double delay, Restore restore);
    // Runs the pending restore now, or waits for it to end when it is running already.
    QCoro::Task<void> flush();
    bool isPending() const { return m_state->pending.has_value(); }

    using Run = PasteRestoreRun;

private:
    struct Pending {
        Restore restore;
        CancelToken token;
        std::shared_ptr<Run> run;
    };
    struct State {
        std::optional<Pending> pending;
    };

    Sleeper &m_sleeper;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qorvel
