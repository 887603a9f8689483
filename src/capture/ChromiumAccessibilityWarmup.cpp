#include "capture/ChromiumAccessibilityWarmup.h"

namespace qorvel {

void ChromiumAccessibilityWarmup::makeRoom()
{
    if (int(m_requests.size()) > maximumRecords)
        m_requests.clear();
}

ChromiumAccessibilityWarmup::Begin ChromiumAccessibilityWarmup::begin(const Process &process, double now)
{
    const auto it = m_requests.find(process);
    if (it != m_requests.end()) {
        Request &request = it->second;
        const double age = now - request.sentAt;
        if (age < readinessDelay)
            return {false, readinessDelay - age};
        if (request.madeDuringCapture) {
            if (age >= staleAge) {
                // Sent again, but counted as already given its time: the renderer was on before.
                request.sentAt = now - readinessDelay;
                return {true, 0};
            }
            return {false, 0};
        }
        request = Request{now, true};
        return {true, readinessDelay};
    }
    makeRoom();
    m_requests.emplace(process, Request{now, true});
    return {true, readinessDelay};
}

bool ChromiumAccessibilityWarmup::prewarm(const Process &process, double now)
{
    const auto it = m_requests.find(process);
    if (it != m_requests.end()) {
        Request &request = it->second;
        if (now - request.sentAt < staleAge)
            return false;
        request.sentAt = request.madeDuringCapture ? now - readinessDelay : now;
        return true;
    }
    makeRoom();
    m_requests.emplace(process, Request{now, false});
    return true;
}

void ChromiumAccessibilityWarmup::prewarmDelivered(const Process &process, double now)
{
    const auto it = m_requests.find(process);
    if (it != m_requests.end() && !it->second.madeDuringCapture)
        it->second.sentAt = now;
}

} // namespace qorvel
