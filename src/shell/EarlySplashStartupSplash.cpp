#include "shell/EarlySplashStartupSplash.h"

#include <QTimer>

namespace qorvel {

void EarlySplashStartupSplash::show() {}

void EarlySplashStartupSplash::closeAfterMinimumDisplay(std::function<bool()>, std::function<void()> completion)
{
    QTimer::singleShot(0, [completion] { completion(); });
}

void EarlySplashStartupSplash::close() {}

} // namespace qorvel
