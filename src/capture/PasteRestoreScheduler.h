#pragma once

#include "core/CancelToken.h"
#include "core/Sleeper.h"

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

// Holds the one clipboard restore planned after a paste. A new plan or a flush runs the pending
// restore at once, so none is ever dropped and none runs after a newer snapshot was taken.
class PasteRestoreScheduler {
public:
    explicit PasteRestoreScheduler(Sleeper &sleeper);
    // Dropping the scheduler does not cancel a planned restore.
    ~PasteRestoreScheduler() = default;
    PasteRestoreScheduler(const PasteRestoreScheduler &) = delete;
    PasteRestoreScheduler &operator=(const PasteRestoreScheduler &) = delete;

    // Runs `restore` after `delay` seconds (a negative delay counts as zero).
    void schedule(double delay, std::function<void()> restore);
    // Runs the pending restore now.
    void flush();
    bool isPending() const { return m_state->pending.has_value(); }

private:
    struct Pending {
        std::function<void()> restore;
        CancelToken token;
    };
    struct State {
        std::optional<Pending> pending;
    };

    Sleeper &m_sleeper;
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

} // namespace qorvel
