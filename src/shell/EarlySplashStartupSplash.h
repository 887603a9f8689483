#pragma once

#include "shell/StartupSplash.h"

namespace qorvel {

// The start-up sequence's splash: the application's early splash window.
class EarlySplashStartupSplash final : public StartupSplash {
public:
    void show() override;
    void closeAfterMinimumDisplay(std::function<bool()> shouldShowReady, std::function<void()> completion) override;
    void close() override;
};

} // namespace qorvel
