#include "cloud/CloudAccountState.h"

#include <utility>

namespace qorvel {

void CloudAccountState::setLoadingError(std::optional<QString> message)
{
    if (m_loadingError == message)
        return;
    m_loadingError = std::move(message);
    Q_EMIT loadingErrorChanged();
}

void CloudAccountState::setAccount(std::optional<QorvelCloudAccount> account)
{
    if (m_account == account)
        return;
    m_account = account;
    Q_EMIT accountChanged();
}

void CloudAccountState::setLastChargedCredits(std::optional<double> credits)
{
    if (m_lastChargedCredits == credits)
        return;
    m_lastChargedCredits = credits;
    Q_EMIT lastChargedCreditsChanged();
}

void CloudAccountState::setRefreshingAccount(bool refreshing)
{
    if (std::exchange(m_isRefreshingAccount, refreshing) != refreshing)
        Q_EMIT isRefreshingAccountChanged();
}

void CloudAccountState::clearAccount()
{
    setAccount(std::nullopt);
    setLastChargedCredits(std::nullopt);
}

} // namespace qorvel
