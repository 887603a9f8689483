#include "capture/PasteRestoreDelay.h"

#include <algorithm>

namespace qorvel::PasteRestoreDelay {

double delay(double slowestCopyAnswer, int unansweredCopies)
{
    const double base = unansweredCopies > 0 ? 0.5 : 0.2;
    return std::min(std::max(base, 2.5 * slowestCopyAnswer), 1.0);
}

} // namespace qorvel::PasteRestoreDelay
