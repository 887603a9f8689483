#pragma once

#include "platform/Reachability.h"

namespace qorvel::test {

// Reports the paths a test scripts.
class FakeReachability final : public Reachability {
    Q_OBJECT
public:
    using Reachability::Reachability;

    bool start() override
    {
        ++starts;
        return available;
    }
    void report(bool satisfied) { Q_EMIT pathUpdated(satisfied); }

    bool available = true;
    int starts = 0;
};

} // namespace qorvel::test
