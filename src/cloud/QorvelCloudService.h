#pragma once

#include "accounts/LatestRequestGeneration.h"
#include "cloud/QorvelCloudAccount.h"
#include "core/CancelToken.h"
#include "foundation/HttpTransport.h"
#include "foundation/QorvelDiagnosticEvent.h"
#include "model/CloudCorrectionProviding.h"
#include "model/QorvelDiagnosticDetails.h"
#include "model/VPSLatencySample.h"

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

class CloudHealthChecker;
struct CorrectionNetworkRetryPolicy;
class QorvelAuthService;
class SecureRandom;
class Sleeper;
class UptimeClock;

// The cloud client: corrections, the account's balance, the service's health, and the cloud state
// the views show. Every request that carries the access token goes through the account service's
// recovery of a rejected token. Main thread only.
class QorvelCloudService : public QObject, public CloudCorrectionProviding {
    Q_OBJECT
    Q_PROPERTY(bool isConfigured READ isConfigured CONSTANT)
    Q_PROPERTY(bool isRefreshingAccount READ isRefreshingAccount NOTIFY isRefreshingAccountChanged)

public:
    // What the service reaches the platform and its neighbours through. A default-built record is
    // inert: no endpoint, no account service, nothing sent.
    struct Dependencies {
        // The service's own long-lived transport.
        std::shared_ptr<HttpTransport> transport;
        // The waits between replay polls and retries.
        Sleeper *retrySleeper = nullptr;
        const UptimeClock *uptime = nullptr;
        SecureRandom *random = nullptr;
        QorvelAuthService *auth = nullptr;
        std::function<std::optional<QUrl>()> endpointURL;
        std::function<std::optional<QUrl>()> healthURL;
        std::function<QString()> clientVersion;
        std::function<void(QorvelDiagnosticEvent, std::optional<QUuid>, std::optional<QorvelDiagnosticDetails>)> record;
        // Test-backend builds hand every correction call's timings to the latency dashboard.
        bool isVPSBuild = false;
        std::function<void(const VPSLatencySample &)> recordLatencySample;
        double healthMinimumInterval = 180;

        // The running build's: the bundle's endpoints and CA, the shared account service, the
        // diagnostics log, real time.
        static Dependencies live();
    };

    static constexpr double correctionDeadlineSeconds = 40;
    static constexpr double attemptTimeoutCapSeconds = 34;
    static constexpr double accountRequestTimeoutSeconds = 10;

    explicit QorvelCloudService(QObject *parent = nullptr);
    explicit QorvelCloudService(Dependencies dependencies, QObject *parent = nullptr);
    ~QorvelCloudService() override;
    static QorvelCloudService &shared();

    // Endpoints of the running build (read from the bundle at each call).
    static QString endpoint();
    // Assignable, but the value is discarded: the endpoint never changes at run time (outside the
    // test-backend build the legacy override is removed).
    static void setEndpoint(const QString &value);
    static std::optional<QUrl> endpointURL();
    static std::optional<QUrl> authURL();
    static std::optional<QUrl> healthURL();
    static std::optional<QUrl> checkoutURL();
    static QString clientVersion();
    static void saveConfiguration(const QString &endpoint);
    bool isConfigured() const;

    // Corrects one chunk. None: no endpoint (the message says so) or a text of only whitespace.
    // Throws QorvelCloudError, NetworkError, DecodingError or CancellationError (also when the login
    // changed while the request was out).
    QCoro::Task<std::optional<QorvelCorrectionResult>> correctText(QString text, QString mode,
                                                                   CloudCorrectionModel cloudModel,
                                                                   CorrectionWritingMode writingMode,
                                                                   CorrectionLanguage language,
                                                                   CancelToken token) override;

    // Loads the balance; the latest refresh wins. Never throws: failures become `loadingError`.
    QCoro::Task<void> refreshAccount();
    // The balance and the service's health, side by side. Calls that arrive while one runs wait for
    // it, and start their own only when it did not serve them (another token, or this one is forced).
    QCoro::Task<void> synchronizeCloudState(bool force);
    // The payment service's 401: signs out when the header still carries the session's token, and
    // then clears the balance. True when it signed out.
    bool invalidateAccountIfUnauthorized(const QString &authorization);

    // The user-facing message of the last failed cloud operation; absent when there is none.
    const std::optional<QString> &loadingError() const { return m_loadingError; }
    const std::optional<QorvelCloudAccount> &account() const { return m_account; }
    const std::optional<double> &lastChargedCredits() const { return m_lastChargedCredits; }
    bool isRefreshingAccount() const { return m_isRefreshingAccount; }
    // Retries (polls excluded) of the last correction request's send loop.
    int lastCorrectionRetries() const { return m_lastCorrectionRetries; }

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
    struct CallTimings;
    struct SyncFlight;

    // The send of the recovery: the send loop within `deadline`. Made outside the coroutines, whose
    // lambdas GCC 12 may build from the wrong copies of their captures.
    std::function<QCoro::Task<HttpResponse>(HttpRequest)> correctionSender(double deadline, CancelToken token);
    // The send of a balance request; notes the authorization each send carries in `inUse`.
    std::function<QCoro::Task<HttpResponse>(HttpRequest)> accountSender(std::shared_ptr<QString> inUse);
    // One run of the send loop: polls, the safe retry and transport retries within the deadline.
    QCoro::Task<HttpResponse> performCorrectionRequest(HttpRequest request, double deadline, CancelToken token);
    std::optional<QorvelCorrectionResult> handleReply(const HttpResponse &reply, const QString &authorization,
                                                      const QString &sent,
                                                      CloudCorrectionModel cloudModel, CorrectionLanguage language,
                                                      double requestStart, const QUuid &correlation,
                                                      CallTimings &timings);
    static void storeRetries(const QPointer<QorvelCloudService> &self, const CorrectionNetworkRetryPolicy &policy);
    void recordSample(const CallTimings &timings, bool succeeded) const;
    void applyIfCurrent(const QString &authorization, const std::function<void()> &mutation);
    void record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlation,
                const std::optional<QorvelDiagnosticDetails> &details) const;
    double uptime() const;
    static QCoro::Task<void> runCloudStateSynchronization(QPointer<QorvelCloudService> self, bool force,
                                                          QString authorization, std::shared_ptr<SyncFlight> flight);

    Dependencies m_dependencies;
    std::unique_ptr<CloudHealthChecker> m_healthChecker;

    std::optional<QString> m_loadingError;
    std::optional<QorvelCloudAccount> m_account;
    std::optional<double> m_lastChargedCredits;
    bool m_isRefreshingAccount = false;
    int m_lastCorrectionRetries = 0;
    LatestRequestGeneration m_accountRefreshGeneration;
    std::shared_ptr<SyncFlight> m_cloudState;
};

} // namespace qorvel
