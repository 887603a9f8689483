#pragma once

#include <functional>

namespace qorvel {

// The early splash as the start-up sequence drives it.
class StartupSplash {
public:
    virtual ~StartupSplash() = default;
    virtual void show() = 0;
    // Closes once the splash has been up long enough, after a ready phase when `shouldShowReady`
    // answers true at that moment, then runs `completion`.
    virtual void closeAfterMinimumDisplay(std::function<bool()> shouldShowReady, std::function<void()> completion) = 0;
    // Closes at once; a pending completion never runs.
    virtual void close() = 0;
};

} // namespace qorvel
