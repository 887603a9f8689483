#include "accounts/QorvelEmailConfirmationNotification.h"

namespace qorvel {

QorvelEmailConfirmationNotification &QorvelEmailConfirmationNotification::shared()
{
    static QorvelEmailConfirmationNotification instance;
    return instance;
}

} // namespace qorvel
