#include "shell/EarlySplashStartupSplash.h"

#include "shell/EarlySplashController.h"

namespace qorvel {

void EarlySplashStartupSplash::show()
{
    EarlySplashController::shared().show();
}

void EarlySplashStartupSplash::closeAfterMinimumDisplay(std::function<bool()> shouldShowReady,
                                                        std::function<void()> completion)
{
    EarlySplashController::shared().closeAfterMinimumDisplay(std::move(shouldShowReady), std::move(completion));
}

void EarlySplashStartupSplash::close()
{
    EarlySplashController::shared().close();
}

} // namespace qorvel
