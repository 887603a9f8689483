#include "core/Clock.h"

#include <time.h>

namespace qorvel {

double SystemUptimeClock::now() const
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

} // namespace qorvel
