#pragma once

#include "platform/ApplicationActivity.h"

namespace qorvel::test {

// Emits activations and sleep notices when the test says so.
class FakeApplicationActivity final : public ApplicationActivity {
    Q_OBJECT
public:
    using ApplicationActivity::ApplicationActivity;

    bool start() override
    {
        ++startCount;
        return true;
    }
    void activate(const std::optional<RunningApplication> &application) { Q_EMIT applicationActivated(application); }
    void sleep() { Q_EMIT willSleep(); }

    int startCount = 0;
};

} // namespace qorvel::test
