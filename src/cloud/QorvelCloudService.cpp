#include "cloud/QorvelCloudService.h"

#include "accounts/AuthenticatedSessionOwner.h"
#include "accounts/QorvelAuthService.h"
#include "cloud/AuthenticatedRequestRecovery.h"
#include "cloud/CloudHealthChecker.h"
#include "cloud/CompletionSignal.h"
#include "cloud/QorvelCorrectionWire.h"
#include "cloud/VPSRequestRegistration.h"
#include "core/Logging.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "model/NetworkError.h"
#include "model/UserFacingErrorCatalog.h"

namespace qorvel {

namespace {

using AccountFailure = UserFacingErrorCatalog::AccountFailure;

const QLoggingCategory &cloudLog() { return logCategory("Cloud"); }

QString accountMessage(const AccountFailure &failure) { return UserFacingErrorCatalog::account(failure); }

} // namespace

// A running cloud-state synchronisation that later callers wait for.
struct QorvelCloudService::SyncFlight {
    CloudStateSynchronizationRequest request;
    CompletionSignal done;
};

QorvelCloudService::QorvelCloudService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies)), m_state(std::make_unique<CloudAccountState>())
{
    Q_ASSERT_X(m_dependencies.uptime && m_dependencies.retrySleeper && m_dependencies.random, "QorvelCloudService",
               "the clock, the sleeper and the generator are required");
    if (m_dependencies.transport)
        m_healthChecker = std::make_unique<CloudHealthChecker>(m_dependencies.healthMinimumInterval,
                                                               *m_dependencies.transport, *m_dependencies.uptime);
    m_correction = std::make_unique<CloudCorrectionCall>(m_dependencies, *m_state);
    connect(m_state.get(), &CloudAccountState::loadingErrorChanged, this, &QorvelCloudService::loadingErrorChanged);
    connect(m_state.get(), &CloudAccountState::accountChanged, this, &QorvelCloudService::accountChanged);
    connect(m_state.get(), &CloudAccountState::lastChargedCreditsChanged, this,
            &QorvelCloudService::lastChargedCreditsChanged);
    connect(m_state.get(), &CloudAccountState::isRefreshingAccountChanged, this,
            &QorvelCloudService::isRefreshingAccountChanged);
}

QorvelCloudService::~QorvelCloudService() = default;

QString QorvelCloudService::endpoint() { return QorvelServiceEndpoints::endpoint(); }
std::optional<QUrl> QorvelCloudService::endpointURL() { return QorvelServiceEndpoints::endpointURL(); }
std::optional<QUrl> QorvelCloudService::checkoutURL() { return QorvelServiceEndpoints::checkoutURL(); }
void QorvelCloudService::saveConfiguration(const QString &endpoint, UserDefaults &defaults)
{
    QorvelServiceEndpoints::saveConfiguration(endpoint, defaults);
}
bool QorvelCloudService::isConfigured() const { return QorvelServiceEndpoints::isConfigured(); }

// The correction call ------------------------------------------------------------------------------

QCoro::Task<std::optional<QorvelCorrectionResult>>
QorvelCloudService::correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken token)
{
    return m_correction->correctText(std::move(text), configuration, std::move(token));
}

int QorvelCloudService::lastCorrectionRetries() const { return m_correction->lastCorrectionRetries(); }


// Balance ------------------------------------------------------------------------------------------

QCoro::Task<void> QorvelCloudService::refreshAccount()
{
    QPointer<QorvelCloudService> self(this);
    QPointer<QorvelAuthService> auth(m_dependencies.auth);
    const VPSRequestRegistration registration(m_dependencies.auth);

    const std::optional<QUrl> url = m_dependencies.endpointURL ? m_dependencies.endpointURL() : std::nullopt;
    if (!url) {
        m_accountRefreshGeneration.invalidate();
        setRefreshingAccount(false);
        setLoadingError(accountMessage(AccountFailure::invalidEndpoint()));
        registration.end(false);
        co_return;
    }
    std::optional<QString> bearer;
    if (auth)
        bearer = co_await auth->authorizationBearer();
    if (!self) {
        registration.end(false);
        co_return;
    }
    if (!bearer || !auth || !m_dependencies.transport) {
        m_accountRefreshGeneration.invalidate();
        setRefreshingAccount(false);
        m_state->clearAccount();
        setLoadingError(std::nullopt);
        registration.end(false);
        co_return;
    }

    const QUuid refreshID = m_accountRefreshGeneration.begin();
    setRefreshingAccount(true);
    HttpRequest request;
    request.method = "GET";
    request.url = *url;
    request.headers = {{"Authorization", bearer->toUtf8()}};
    request.timeoutSeconds = accountRequestTimeoutSeconds;

    // After a resend the authorization in use is the renewed one.
    auto inUse = std::make_shared<QString>(*bearer);
    std::exception_ptr failure;
    RecoveredResponse recovered;
    try {
        recovered = co_await performRecoverableRequest(*auth, request, accountSender(inUse), CancelToken());
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        registration.end(false);
        co_return;
    }

    // What the outcome changes; stale results (a newer refresh, another session) change nothing.
    std::optional<std::optional<QString>> message;
    std::optional<QorvelCloudAccount> loaded;
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const CancellationError &) {
        } catch (const AuthenticatedRequestRecoveryError &) {
            message = auth ? auth->authError() : std::nullopt;
        } catch (const NetworkError &error) {
            qCWarning(cloudLog()) << "Cloud account refresh failed: URL error" << int(error.code());
            message = accountMessage(AccountFailure::network(error.code(), error.endpoint()));
        } catch (const std::exception &error) {
            qCWarning(cloudLog()) << "Cloud account refresh failed:" << error.what();
            message = accountMessage(AccountFailure::unexpected());
        } catch (...) {
            qCWarning(cloudLog()) << "Cloud account refresh failed: unknown error";
            message = accountMessage(AccountFailure::unexpected());
        }
    } else if (recovered.response.status == 200) {
        loaded = QorvelCorrectionWire::decodeAccount(recovered.response.body);
        if (loaded) {
            message = std::optional<QString>();
        } else {
            qCWarning(cloudLog()) << "Cloud account refresh returned an unreadable response";
            message = accountMessage(AccountFailure::invalidResponse());
        }
    } else if (recovered.response.status == 401) {
        // Still signed in: the account service has dealt with it. Signed out: clear the balance.
        if (!auth || !auth->session()) {
            m_state->clearAccount();
            setLoadingError(accountMessage(AccountFailure::http(401)));
        }
    } else {
        message = accountMessage(AccountFailure::http(recovered.response.status));
    }
    if (message && m_accountRefreshGeneration.isCurrent(refreshID) && auth && auth->isCurrentAuthorization(*inUse)) {
        if (loaded)
            setAccount(loaded);
        setLoadingError(*message);
    }

    if (m_accountRefreshGeneration.finish(refreshID))
        setRefreshingAccount(false);
    registration.end(false);
}

std::function<QCoro::Task<HttpResponse>(HttpRequest)> QorvelCloudService::accountSender(std::shared_ptr<QString> inUse)
{
    const std::shared_ptr<HttpTransport> transport = m_dependencies.transport;
    return [transport, inUse](HttpRequest attempt) {
        const QByteArray header = attempt.header("Authorization");
        if (!header.isEmpty())
            *inUse = QString::fromUtf8(header);
        return transport->send(std::move(attempt), CancelToken());
    };
}

bool QorvelCloudService::invalidateAccountIfUnauthorized(const QString &authorization)
{
    if (!m_dependencies.auth || !m_dependencies.auth->invalidateSessionIfUnauthorized(authorization))
        return false;
    m_state->clearAccount();
    return true;
}

// Cloud-state synchronisation ---------------------------------------------------------------------

QCoro::Task<void> QorvelCloudService::synchronizeCloudState(bool force)
{
    QPointer<QorvelCloudService> self(this);
    QPointer<QorvelAuthService> auth(m_dependencies.auth);
    const VPSRequestRegistration registration(m_dependencies.auth);
    std::optional<QString> bearer;
    if (auth)
        bearer = co_await auth->authorizationBearer();
    if (!self || !bearer) {
        registration.end(false);
        co_return;
    }

    // Wait for the one running; it may have served this call too.
    while (std::shared_ptr<SyncFlight> running = self->m_cloudState) {
        co_await running->done.wait();
        if (!self || !auth) {
            registration.end(false);
            co_return;
        }
        if (self->m_cloudState == running)
            self->m_cloudState.reset();
        bearer = co_await auth->authorizationBearer();
        if (!self || !bearer) {
            registration.end(false);
            co_return;
        }
        if (running->request.covers(*bearer, force)) {
            registration.end(false);
            co_return;
        }
    }

    auto flight = std::make_shared<SyncFlight>();
    flight->request = CloudStateSynchronizationRequest{QUuid::createUuid(), *bearer, force};
    m_cloudState = flight;
    runCloudStateSynchronization(self, force, *bearer, flight);
    co_await flight->done.wait();
    if (self && self->m_cloudState == flight)
        self->m_cloudState.reset();
    registration.end(false);
}

QCoro::Task<void> QorvelCloudService::runCloudStateSynchronization(QPointer<QorvelCloudService> self, bool force,
                                                                   QString authorization,
                                                                   std::shared_ptr<SyncFlight> flight)
{
    const std::optional<QUrl> health =
        self && self->m_dependencies.healthURL ? self->m_dependencies.healthURL() : std::nullopt;
    // A token renewed or a sign-out since the request was made: the next call uses the new state.
    if (health && self->m_healthChecker && self->m_dependencies.auth
        && self->m_dependencies.auth->isCurrentAuthorization(authorization)) {
        QCoro::Task<void> refresh = self->refreshAccount();
        QCoro::Task<bool> probe = self->m_healthChecker->check(*health, force);
        co_await std::move(refresh);
        const bool healthy = co_await std::move(probe);
        if (!healthy)
            qCInfo(cloudLog()) << "Cloud health check failed";
    }
    flight->done.finish();
}

// Published state, for the service's own kind ------------------------------------------------------

void QorvelCloudService::setLoadingError(std::optional<QString> message) { m_state->setLoadingError(std::move(message)); }
void QorvelCloudService::setAccount(std::optional<QorvelCloudAccount> account) { m_state->setAccount(account); }
void QorvelCloudService::setLastChargedCredits(std::optional<double> credits) { m_state->setLastChargedCredits(credits); }
void QorvelCloudService::setRefreshingAccount(bool refreshing) { m_state->setRefreshingAccount(refreshing); }

} // namespace qorvel
