#pragma once

#include "accounts/LatestRequestGeneration.h"
#include "cloud/CloudAccountState.h"
#include "cloud/CloudCorrectionCall.h"
#include "cloud/CloudServiceDependencies.h"
#include "cloud/QorvelCloudAccount.h"
#include "core/CancelToken.h"
#include "foundation/HttpTransport.h"
#include "model/CloudCorrectionProviding.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace qorvel {

class UserDefaults;

class CloudHealthChecker;

// The cloud client: corrections, the account's balance, the service's health, and the cloud state
// the views show. Every request that carries the access token goes through the account service's
// recovery of a rejected token. A facade: the correction call runs corrections, the account state
// holds what the views read, and the balance and the cloud-state synchronisation are its own. Main
// thread only.
class QorvelCloudService : public QObject, public CloudCorrectionProviding {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(bool isRefreshingAccount READ isRefreshingAccount NOTIFY isRefreshingAccountChanged)

public:
    using Dependencies = CloudServiceDependencies;

    static constexpr double correctionDeadlineSeconds = CloudCorrectionCall::correctionDeadlineSeconds;
    static constexpr double attemptTimeoutCapSeconds = CorrectionSendLoop::attemptTimeoutCapSeconds;
    static constexpr double accountRequestTimeoutSeconds = 10;

    explicit QorvelCloudService(Dependencies dependencies, QObject *parent = nullptr);
    ~QorvelCloudService() override;
    static QorvelCloudService &shared();

    // Endpoints of the running build (read from the bundle at each call).
    static QString endpoint();
    static std::optional<QUrl> endpointURL();
    static std::optional<QUrl> checkoutURL();
    static void saveConfiguration(const QString &endpoint, UserDefaults &defaults);
    bool isConfigured() const;

    // Corrects one chunk. None: no endpoint (the message says so) or a text of only whitespace.
    // Throws QorvelCloudError, NetworkError, DecodingError or CancellationError (also when the login
    // changed while the request was out).
    QCoro::Task<std::optional<QorvelCorrectionResult>>
    correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken token) override;

    // Loads the balance; the latest refresh wins. Never throws: failures become `loadingError`.
    QCoro::Task<void> refreshAccount();
    // The balance and the service's health, side by side. Calls that arrive while one runs wait for
    // it, and start their own only when it did not serve them (another token, or this one is forced).
    QCoro::Task<void> synchronizeCloudState(bool force);
    // The payment service's 401: signs out when the header still carries the session's token, and
    // then clears the balance. True when it signed out.
    bool invalidateAccountIfUnauthorized(const QString &authorization);

    // The user-facing message of the last failed cloud operation; absent when there is none.
    const std::optional<QString> &loadingError() const { return m_state->loadingError(); }
    const std::optional<QorvelCloudAccount> &account() const { return m_state->account(); }
    const std::optional<double> &lastChargedCredits() const { return m_state->lastChargedCredits(); }
    bool isRefreshingAccount() const { return m_state->isRefreshingAccount(); }
    // Retries (polls excluded) of the last correction request's send loop.
    int lastCorrectionRetries() const;

Q_SIGNALS:
    void loadingErrorChanged();
    void accountChanged();
    void lastChargedCreditsChanged();
    void isRefreshingAccountChanged();

protected:
    // Written by the service's own operations; views only read them.
    void setLoadingError(std::optional<QString> message);
    void setAccount(std::optional<QorvelCloudAccount> account);
    void setLastChargedCredits(std::optional<double> credits);
    void setRefreshingAccount(bool refreshing);

private:
    struct SyncFlight;

    // The send of a balance request; notes the authorization each send carries in `inUse`.
    std::function<QCoro::Task<HttpResponse>(HttpRequest)> accountSender(std::shared_ptr<QString> inUse);
    static QCoro::Task<void> runCloudStateSynchronization(QPointer<QorvelCloudService> self, bool force,
                                                          QString authorization, std::shared_ptr<SyncFlight> flight);

    // Declared in the order they are built: each uses only those above it, and goes before them.
    Dependencies m_dependencies;
    std::unique_ptr<CloudAccountState> m_state;
    std::unique_ptr<CloudHealthChecker> m_healthChecker;
    std::unique_ptr<CloudCorrectionCall> m_correction;
    LatestRequestGeneration m_accountRefreshGeneration;
    std::shared_ptr<SyncFlight> m_cloudState;
};

} // namespace qorvel
