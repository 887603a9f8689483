#pragma once

#include "platform/Workspace.h"

#include <QHash>
#include <QSet>

namespace qorvel::test {

// The frontmost application as the test sets it; processes run until the test ends them.
class FakeWorkspace final : public Workspace {
public:
    std::optional<RunningApplication> frontmost;
    // Ended processes, by pid; a launch date that differs from `launchDates[pid]` is a new process.
    QSet<qint32> ended;
    QHash<qint32, qint64> launchDates;
    int frontmostQueries = 0;

    std::optional<RunningApplication> frontmostApplication() override
    {
        ++frontmostQueries;
        return frontmost;
    }
    bool isRunning(qint32 pid, std::optional<qint64> launchDate) override
    {
        if (ended.contains(pid))
            return false;
        return !launchDate || !launchDates.contains(pid) || launchDates.value(pid) == *launchDate;
    }
};

} // namespace qorvel::test
