#pragma once

#include "platform/RunningApplication.h"

#include <optional>

namespace qorvel {

// The desktop's applications: which one is in front, and whether a process still runs.
class Workspace {
public:
    virtual ~Workspace() = default;

    // The application that owns the active (else the input-focus) window; none when no window of a
    // local process is active.
    virtual std::optional<RunningApplication> frontmostApplication() = 0;
    // The process still exists and, when `launchDate` is given, is the same process (not a new one
    // under a reused pid).
    virtual bool isRunning(qint32 processIdentifier, std::optional<qint64> launchDate) = 0;

    bool isTerminated(const RunningApplication &application)
    {
        return !isRunning(application.processIdentifier, application.launchDate);
    }

    static Workspace &system();
};

} // namespace qorvel
