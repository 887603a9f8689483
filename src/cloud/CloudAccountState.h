#pragma once

#include "cloud/QorvelCloudAccount.h"

#include <QObject>
#include <QString>

#include <optional>

namespace qorvel {

// The cloud state the views show: the balance, the last charge, whether the balance is loading,
// and the sentence of the last failed cloud operation. Every setter signals only a change. Main
// thread only.
class CloudAccountState : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const std::optional<QString> &loadingError() const { return m_loadingError; }
    const std::optional<QorvelCloudAccount> &account() const { return m_account; }
    const std::optional<double> &lastChargedCredits() const { return m_lastChargedCredits; }
    bool isRefreshingAccount() const { return m_isRefreshingAccount; }

    void setLoadingError(std::optional<QString> message);
    void setAccount(std::optional<QorvelCloudAccount> account);
    void setLastChargedCredits(std::optional<double> credits);
    void setRefreshingAccount(bool refreshing);
    // Nothing of the account stays: no balance, no last charge.
    void clearAccount();

Q_SIGNALS:
    void loadingErrorChanged();
    void accountChanged();
    void lastChargedCreditsChanged();
    void isRefreshingAccountChanged();

private:
    std::optional<QString> m_loadingError;
    std::optional<QorvelCloudAccount> m_account;
    std::optional<double> m_lastChargedCredits;
    bool m_isRefreshingAccount = false;
};

} // namespace qorvel
