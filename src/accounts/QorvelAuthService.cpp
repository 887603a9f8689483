#include "accounts/QorvelAuthService.h"

namespace qorvel {

QorvelAuthService::Dependencies QorvelAuthService::Dependencies::live()
{
    return Dependencies{[] { return std::optional<QorvelAuthSession>(); }};
}

QorvelAuthService::QorvelAuthService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    // Loading starts no renewal and no request, even for a session already due.
    if (m_dependencies.loadSession)
        m_session = m_dependencies.loadSession();
}

QorvelAuthService &QorvelAuthService::shared()
{
    static QorvelAuthService *instance = new QorvelAuthService;
    return *instance;
}

void QorvelAuthService::setSession(std::optional<QorvelAuthSession> session)
{
    m_session = std::move(session);
    Q_EMIT sessionChanged();
}

} // namespace qorvel
