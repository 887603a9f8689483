#pragma once

#include "shell/StartupSplash.h"

namespace qorvel {

class EarlySplashController;

// The start-up sequence's splash: the application's early splash window.
class EarlySplashStartupSplash final : public StartupSplash {
public:
    explicit EarlySplashStartupSplash(EarlySplashController &controller) : m_controller(controller) {}
    void show() override;
    void closeAfterMinimumDisplay(std::function<bool()> shouldShowReady, std::function<void()> completion) override;
    void close() override;

private:
    EarlySplashController &m_controller;
};

} // namespace qorvel
