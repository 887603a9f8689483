#pragma once

#include "accounts/QorvelAuthService.h"

#include <QPointer>
#include <QUuid>

#include <optional>

namespace qorvel {

// One request's registration with the account service, so no proactive renewal runs meanwhile.
// (A plain object rather than a lambda: GCC 12 may build a coroutine's lambdas from the wrong copies
// of their captures.)
struct VPSRequestRegistration {
    QPointer<QorvelAuthService> auth;
    std::optional<QUuid> id;

    explicit VPSRequestRegistration(QorvelAuthService *service) : auth(service)
    {
        if (auth)
            id = auth->beginVPSRequest();
    }
    void end(bool anticipateNextCorrection) const
    {
        if (auth)
            auth->endVPSRequest(id, anticipateNextCorrection);
    }
};

} // namespace qorvel
