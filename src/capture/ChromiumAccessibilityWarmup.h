#pragma once

#include <QtGlobal>

#include <compare>
#include <map>
#include <optional>

namespace qorvel {

// Per-process bookkeeping of renderer-accessibility requests: when a request was last sent, and
// whether a capture or an early request on activation sent it.
class ChromiumAccessibilityWarmup {
public:
    // A relaunched application under a reused pid is another process.
    struct Process {
        qint32 processIdentifier = 0;
        std::optional<qint64> launchDate;
        auto operator<=>(const Process &) const = default;
    };

    struct Begin {
        bool sendRequest = false;
        double remaining = 0; // seconds a capture should still wait for the renderer
        bool operator==(const Begin &) const = default;
    };

    static constexpr double readinessDelay = 3;
    static constexpr double staleAge = 30;
    static constexpr int maximumRecords = 64;

    // A capture wants the renderer at uptime `now`.
    Begin begin(const Process &process, double now);
    // An early request on activation is considered; true: send it.
    bool prewarm(const Process &process, double now);
    // An early request reached the application.
    void prewarmDelivered(const Process &process, double now);

    int recordCount() const { return int(m_requests.size()); }

private:
    struct Request {
        double sentAt = 0;
        bool madeDuringCapture = false;
    };
    void makeRoom();

    std::map<Process, Request> m_requests;
};

} // namespace qorvel
