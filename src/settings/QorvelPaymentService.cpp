#include "settings/QorvelPaymentService.h"

namespace qorvel {

QorvelPaymentService &QorvelPaymentService::shared()
{
    static QorvelPaymentService instance;
    return instance;
}

} // namespace qorvel
