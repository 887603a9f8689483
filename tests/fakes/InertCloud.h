#pragma once

#include "cloud/CloudServiceDependencies.h"
#include "fakes/FakeSecureRandom.h"
#include "fakes/VirtualTime.h"

namespace qorvel::test {

// A cloud client's record with nothing to send to: virtual time and fake random bytes that live as
// long as the test program.
inline CloudServiceDependencies inertCloudDependencies()
{
    static auto *time = new VirtualTime;
    static auto *random = new FakeSecureRandom;
    CloudServiceDependencies dependencies;
    dependencies.retrySleeper = time;
    dependencies.uptime = time;
    dependencies.random = random;
    return dependencies;
}

} // namespace qorvel::test
