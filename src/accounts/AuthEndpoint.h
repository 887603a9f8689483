#pragma once

#include "accounts/AuthServiceDependencies.h"
#include "accounts/QorvelAuthResponse.h"

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <optional>

namespace qorvel {

// The authentication endpoint: one JSON POST per request, its reply decoded or its failure typed.
// Knows nothing of the session a header carries.
class AuthEndpoint {
public:
    static constexpr double requestTimeoutSeconds = 15;

    explicit AuthEndpoint(const AuthServiceDependencies &dependencies) : m_dependencies(dependencies) {}

    // Throws QorvelAuthError (invalidEndpoint, or http with the status and the body's code),
    // NetworkError (transport, unchanged) or DecodingError (a 200 that cannot be read).
    QCoro::Task<QorvelAuthResponse> post(QMap<QString, QString> payload, std::optional<QString> authorization) const;

private:
    const AuthServiceDependencies &m_dependencies;
};

} // namespace qorvel
