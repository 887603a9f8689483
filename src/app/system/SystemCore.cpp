#include "core/Clock.h"
#include "core/Sleeper.h"
#include "core/UserDefaults.h"

#include <memory>

namespace qorvel {

namespace {
std::unique_ptr<UserDefaults> &sharedDefaults()
{
    static std::unique_ptr<UserDefaults> instance;
    return instance;
}
} // namespace

Sleeper &Sleeper::system()
{
    return TimerSleeper::shared();
}

TimerSleeper &TimerSleeper::shared()
{
    static TimerSleeper sleeper;
    return sleeper;
}

UptimeClock &UptimeClock::system()
{
    return SystemUptimeClock::shared();
}

WallClock &WallClock::system()
{
    return SystemWallClock::shared();
}

SystemUptimeClock &SystemUptimeClock::shared()
{
    static SystemUptimeClock clock;
    return clock;
}

SystemWallClock &SystemWallClock::shared()
{
    static SystemWallClock clock;
    return clock;
}

UserDefaults &UserDefaults::shared()
{
    auto &instance = sharedDefaults();
    if (!instance)
        instance = std::make_unique<UserDefaults>();
    return *instance;
}

void UserDefaults::setSharedFilePath(const QString &filePath)
{
    sharedDefaults() = std::make_unique<UserDefaults>(filePath);
}

} // namespace qorvel
