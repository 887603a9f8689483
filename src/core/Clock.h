#pragma once

#include <QDateTime>

namespace qorvel {

// Monotonic seconds, like the system uptime: deadlines and gesture timing use it.
class UptimeClock {
public:
    virtual ~UptimeClock() = default;
    virtual double now() const = 0;
    // The system's clock.
    static UptimeClock &system();
};

// Calendar time: dates that are stored or shown.
class WallClock {
public:
    virtual ~WallClock() = default;
    virtual QDateTime now() const = 0;
    // The system's clock.
    static WallClock &system();
};

class SystemUptimeClock final : public UptimeClock {
public:
    double now() const override;
    static SystemUptimeClock &shared();
};

class SystemWallClock final : public WallClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    static SystemWallClock &shared();
};

} // namespace qorvel
