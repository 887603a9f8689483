#include "accounts/QorvelEmailConfirmationNotification.h"

namespace qorvel {

} // namespace qorvel
