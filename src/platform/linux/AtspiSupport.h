#pragma once

#include "platform/Accessibility.h"

#include <QElapsedTimer>

#include <atspi/atspi.h>

#include <optional>
#include <type_traits>

namespace qorvel {

// The error of one libatspi call, freed with the holder.
struct GErrorHolder {
    GError *error = nullptr;
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder &) = delete;
    GErrorHolder &operator=(const GErrorHolder &) = delete;
    ~GErrorHolder()
    {
        if (error)
            g_error_free(error);
    }
    GError **out() { return &error; }
    bool failed() const { return error != nullptr; }
};

// Runs calls to other applications, noting those that used up their time-out: a call that failed
// after waiting (nearly) all of it, or, where the failure cannot be told, one that took all of it. A
// slow answer on a busy machine is still an answer.
class AtspiCallClock {
public:
    explicit AtspiCallClock(int timeoutMs) : m_timeoutMs(timeoutMs) {}

    template<typename F>
    std::invoke_result_t<F> timed(F &&call, const GErrorHolder *error = nullptr)
    {
        QElapsedTimer timer;
        timer.start();
        auto value = call();
        const qint64 elapsed = timer.elapsed();
        if (error ? error->failed() && elapsed >= m_timeoutMs * 9 / 10 : elapsed >= m_timeoutMs)
            ++m_timedOut;
        return value;
    }

    quint64 timedOut() const { return m_timedOut; }

private:
    int m_timeoutMs;
    quint64 m_timedOut = 0;
};

// The application's focused object: its own search where it offers one, else a depth-first walk of
// its showing objects, bounded in objects, time and timed-out calls.
std::optional<AXElement> searchFocusedObject(AtspiAccessible *app, AtspiCallClock &calls);

// An element holding `accessible`; takes over the reference the caller holds.
AXElement wrapAccessible(AtspiAccessible *accessible);

// The session's accessibility switch (org.a11y.Status IsEnabled): applications expose their trees
// only while it is on. It is the permission the user grants ("Allow"), so it is only read here: a
// switch the user turned off stays off.
bool accessibilitySwitchIsOn(int timeoutMs);

} // namespace qorvel
