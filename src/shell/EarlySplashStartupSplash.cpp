#include "shell/EarlySplashStartupSplash.h"

#include "shell/EarlySplashController.h"

namespace qorvel {

void EarlySplashStartupSplash::show()
{
    m_controller.show();
}

void EarlySplashStartupSplash::closeAfterMinimumDisplay(std::function<bool()> shouldShowReady,
                                                        std::function<void()> completion)
{
    m_controller.closeAfterMinimumDisplay(std::move(shouldShowReady), std::move(completion));
}

void EarlySplashStartupSplash::close()
{
    m_controller.close();
}

} // namespace qorvel
