#include "cloud/QorvelCloudService.h"

#include "accounts/AuthenticatedSessionOwner.h"
#include "accounts/QorvelAuthService.h"
#include "cloud/AuthenticatedRequestRecovery.h"
#include "cloud/CloudHealthChecker.h"
#include "cloud/CompletionSignal.h"
#include "cloud/CorrectionNetworkRetryPolicy.h"
#include "cloud/CorrectionRequestIdentity.h"
#include "cloud/QorvelCorrectionWire.h"
#include "cloud/VPSConnectionMetricsCollector.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/MainBundle.h"
#include "core/Sleeper.h"
#include "foundation/QorvelAppEnvironment.h"
#include "foundation/QorvelDiagnostics.h"
#include "foundation/QorvelServiceEndpoints.h"
#include "foundation/QtHttpTransport.h"
#include "model/CorrectionFailureCause.h"
#include "model/DecodingError.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"
#include "model/UserFacingErrorCatalog.h"
#include "platform/SecureRandom.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>
#include <limits>

namespace qorvel {

namespace {

using Failure = UserFacingErrorCatalog::CorrectionFailure;
using AccountFailure = UserFacingErrorCatalog::AccountFailure;

const QLoggingCategory &cloudLog() { return logCategory("Cloud"); }

QString correctionMessage(const Failure &failure) { return UserFacingErrorCatalog::correction(failure); }
QString accountMessage(const AccountFailure &failure) { return UserFacingErrorCatalog::account(failure); }

std::optional<QString> headerValue(const HttpResponse &response, const QByteArray &name)
{
    for (const auto &[key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    }
    return std::nullopt;
}

// User-perceived characters, as the service counts them.
int characterCount(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// A 429's wait, when it is one the user can be told: a negative or out-of-range value counts as absent.
std::optional<int> busyRetryAfter(const HttpResponse &reply)
{
    const std::optional<qint64> seconds = QorvelCorrectionWire::signedSeconds(reply.header("Retry-After"));
    if (!seconds || *seconds < 0 || *seconds > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*seconds);
}

bool isLanguageRefusal(const std::optional<QorvelCorrectionWire::CreditErrorResponse> &body)
{
    return body
        && (body->error == QStringLiteral("invalid_correction_language")
            || body->error == QStringLiteral("correction_language_unavailable"));
}

} // namespace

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

// What one correction call measured, for its latency sample.
struct QorvelCloudService::CallTimings {
    double callStart = 0;
    QString model;
    QString style;
    int characterCount = 0;
    std::optional<double> authMS;
    std::optional<bool> authWaitedForRefresh;
    std::optional<double> httpMS;
    std::optional<int> statusCode;
    std::optional<QString> serverTiming;
    std::optional<QString> providerRegion;
    std::optional<QString> metricsMarker;
    // Test-backend builds only: the connection facts of the call's sends.
    std::shared_ptr<VPSConnectionMetricsCollector> connection;
};

// A running cloud-state synchronisation that later callers wait for.
struct QorvelCloudService::SyncFlight {
    CloudStateSynchronizationRequest request;
    CompletionSignal done;
};


QorvelCloudService::Dependencies QorvelCloudService::Dependencies::live()
{
    static const std::shared_ptr<HttpTransport> transport = [] {
        QString error;
        QtHttpTransport::Options options =
            QtHttpTransport::bundleOptions(MainBundle::shared(), QorvelAppEnvironment::current(), &error);
        if (!error.isEmpty())
            qCWarning(cloudLog()) << error;
        return std::make_shared<QtHttpTransport>(Sleeper::system(), std::move(options));
    }();
    Dependencies dependencies;
    dependencies.transport = transport;
    dependencies.retrySleeper = &Sleeper::system();
    dependencies.uptime = &UptimeClock::system();
    dependencies.random = &SecureRandom::system();
    dependencies.auth = &QorvelAuthService::shared();
    dependencies.endpointURL = [] { return QorvelServiceEndpoints::endpointURL(); };
    dependencies.healthURL = [] { return QorvelServiceEndpoints::healthURL(); };
    dependencies.clientVersion = [] { return QorvelServiceEndpoints::clientVersion(); };
    dependencies.record = [](QorvelDiagnosticEvent event, std::optional<QUuid> correlation,
                             std::optional<QorvelDiagnosticDetails> details) {
        QorvelDiagnostics::shared().record(event, correlation, details);
    };
    dependencies.isVPSBuild = QorvelAppEnvironment::current().isVPSBuild();
    dependencies.recordLatencySample = [](const VPSLatencySample &sample) {
        if (const auto &report = VPSLatencyReporting::process().record)
            report(sample);
    };
    return dependencies;
}

QorvelCloudService::QorvelCloudService(QObject *parent) : QorvelCloudService(Dependencies(), parent) {}

QorvelCloudService::QorvelCloudService(Dependencies dependencies, QObject *parent)
    : QObject(parent), m_dependencies(std::move(dependencies))
{
    if (!m_dependencies.uptime)
        m_dependencies.uptime = &UptimeClock::system();
    if (!m_dependencies.retrySleeper)
        m_dependencies.retrySleeper = &Sleeper::system();
    if (!m_dependencies.random)
        m_dependencies.random = &SecureRandom::system();
    if (m_dependencies.transport)
        m_healthChecker = std::make_unique<CloudHealthChecker>(m_dependencies.healthMinimumInterval,
                                                               *m_dependencies.transport, *m_dependencies.uptime);
}

QorvelCloudService::~QorvelCloudService() = default;

QorvelCloudService &QorvelCloudService::shared()
{
    static QorvelCloudService *instance = new QorvelCloudService(Dependencies::live());
    return *instance;
}

QString QorvelCloudService::endpoint() { return QorvelServiceEndpoints::endpoint(); }
void QorvelCloudService::setEndpoint(const QString &value) { QorvelServiceEndpoints::setEndpoint(value); }
std::optional<QUrl> QorvelCloudService::endpointURL() { return QorvelServiceEndpoints::endpointURL(); }
std::optional<QUrl> QorvelCloudService::authURL() { return QorvelServiceEndpoints::authURL(); }
std::optional<QUrl> QorvelCloudService::healthURL() { return QorvelServiceEndpoints::healthURL(); }
std::optional<QUrl> QorvelCloudService::checkoutURL() { return QorvelServiceEndpoints::checkoutURL(); }
QString QorvelCloudService::clientVersion() { return QorvelServiceEndpoints::clientVersion(); }
void QorvelCloudService::saveConfiguration(const QString &endpoint) { QorvelServiceEndpoints::saveConfiguration(endpoint); }
bool QorvelCloudService::isConfigured() const { return QorvelServiceEndpoints::isConfigured(); }

double QorvelCloudService::uptime() const { return m_dependencies.uptime->now(); }

void QorvelCloudService::record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlation,
                                const std::optional<QorvelDiagnosticDetails> &details) const
{
    if (m_dependencies.record)
        m_dependencies.record(event, correlation, details);
}

void QorvelCloudService::applyIfCurrent(const QString &authorization, const std::function<void()> &mutation)
{
    if (m_dependencies.auth)
        m_dependencies.auth->applyIfCurrentAuthorization(authorization, mutation);
}

// The correction call ------------------------------------------------------------------------------

QCoro::Task<std::optional<QorvelCorrectionResult>> QorvelCloudService::correctText(QString text, QString mode,
                                                                                   CloudCorrectionModel cloudModel,
                                                                                   CorrectionWritingMode writingMode,
                                                                                   CorrectionLanguage language,
                                                                                   CancelToken token)
{
    QPointer<QorvelCloudService> self(this);
    const std::optional<QUrl> url = m_dependencies.endpointURL ? m_dependencies.endpointURL() : std::nullopt;
    if (!url) {
        setLoadingError(accountMessage(AccountFailure::invalidEndpoint()));
        co_return std::nullopt;
    }
    if (text.trimmed().isEmpty())
        co_return std::nullopt;

    CallTimings timings;
    timings.callStart = uptime();
    timings.model = cloudModel.rawValue();
    timings.style = writingMode.rawValue();
    timings.characterCount = characterCount(text);
    if (m_dependencies.isVPSBuild)
        timings.connection = std::make_shared<VPSConnectionMetricsCollector>();

    // Every exit from here on ends the registration once; only a success anticipates the next call.
    QPointer<QorvelAuthService> auth(m_dependencies.auth);
    const VPSRequestRegistration registration(m_dependencies.auth);

    const double authStart = uptime();
    QorvelAuthService::CorrectionAuthorization authorization;
    if (auth)
        authorization = co_await auth->correctionAuthorization();
    if (!self) {
        registration.end(false);
        throw CancellationError();
    }
    timings.authMS = (uptime() - authStart) * 1000.0;
    timings.authWaitedForRefresh = authorization.waitedForRefresh;
    if (!authorization.bearer || !auth) {
        setLoadingError(correctionMessage(Failure::authenticationRequired()));
        recordSample(timings, false);
        registration.end(false);
        throw QorvelCloudError::authenticationRequired();
    }

    std::optional<CorrectionRequestIdentity> identity;
    try {
        identity = CorrectionRequestIdentity::make(*m_dependencies.random);
    } catch (const CorrectionRequestIdentityError &) {
    }
    if (!identity) {
        recordSample(timings, false);
        registration.end(false);
        throw QorvelCloudError::secureRandomUnavailable();
    }
    const QUuid correlation = QUuid::fromString(identity->correctionId);
    record(QorvelDiagnosticEvent::cloudRequestStarted, correlation, std::nullopt);

    const QorvelCorrectionWire::CorrectionRequest body{text,
                                                       mode,
                                                       cloudModel.rawValue(),
                                                       writingMode.rawValue(),
                                                       language.requestValue(),
                                                       *identity};
    HttpRequest request;
    request.method = "POST";
    request.url = *url;
    request.headers = {
        {"Content-Type", "application/json"},
        {"Authorization", authorization.bearer->toUtf8()},
        {"X-Qorvel-Version", (m_dependencies.clientVersion ? m_dependencies.clientVersion() : QString()).toUtf8()},
        {"X-Qorvel-Request-ID", identity->correctionId.toLatin1()},
    };
    request.body = body.encode();
    request.metricsDelegate = timings.connection;

    // The budget covers every send from here on, the renewal and resend after a 401 included, but not
    // the wait for the authorization above.
    const double requestStart = uptime();
    m_lastCorrectionRetries = 0;
    const double deadline = requestStart + correctionDeadlineSeconds;

    std::exception_ptr failure;
    RecoveredResponse recovered;
    try {
        recovered = co_await performRecoverableRequest(*auth, request, correctionSender(deadline, token), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        registration.end(false);
        throw CancellationError();
    }
    if (failure) {
        const double milliseconds = (uptime() - requestStart) * 1000.0;
        timings.httpMS = milliseconds;
        record(QorvelDiagnosticEvent::cloudRequestFailed, correlation,
               failureDetails(failure, milliseconds, m_lastCorrectionRetries));
        recordSample(timings, false);
        registration.end(false);
        std::rethrow_exception(failure);
    }

    std::optional<QorvelCorrectionResult> result;
    try {
        result = handleReply(recovered.response, recovered.authorization, text, cloudModel, language, requestStart,
                             correlation, timings);
    } catch (...) {
        recordSample(timings, false);
        registration.end(false);
        throw;
    }
    if (result->correction.trimmed().isEmpty())
        result->correction = text;
    recordSample(timings, true);
    registration.end(true);
    co_return result;
}

std::optional<QorvelCorrectionResult> QorvelCloudService::handleReply(const HttpResponse &reply,
                                                                      const QString &authorization,
                                                                      const QString &sent,
                                                                      CloudCorrectionModel cloudModel,
                                                                      CorrectionLanguage language, double requestStart,
                                                                      const QUuid &correlation, CallTimings &timings)
{
    namespace Wire = QorvelCorrectionWire;
    const double milliseconds = (uptime() - requestStart) * 1000.0;
    timings.httpMS = milliseconds;
    timings.statusCode = reply.status;
    timings.serverTiming = headerValue(reply, "Server-Timing");
    timings.providerRegion = headerValue(reply, "X-Qorvel-Provider-Region");
    timings.metricsMarker = headerValue(reply, "X-Qorvel-Metrics");
    const int status = reply.status;

    if (status != 200) {
        record(QorvelDiagnosticEvent::cloudRequestFailed, correlation,
               failureDetails(std::optional<qint64>(status), milliseconds, m_lastCorrectionRetries));
        const bool readsErrorBody = status == 400 || status == 402 || status == 422 || status == 503;
        const std::optional<Wire::CreditErrorResponse> errorBody =
            readsErrorBody ? Wire::decodeCreditError(reply.body) : std::nullopt;

        if ((status == 400 || status == 422) && isLanguageRefusal(errorBody)) {
            applyIfCurrent(authorization,
                           [this] { setLoadingError(correctionMessage(Failure::languageUnavailable())); });
            throw QorvelCloudError::languageUnavailable();
        }
        if (status == 401) {
            // Signed out meanwhile: nothing of the old account may stay on screen.
            if (m_dependencies.auth && !m_dependencies.auth->session()) {
                setAccount(std::nullopt);
                setLastChargedCredits(std::nullopt);
                setLoadingError(correctionMessage(Failure::http(401)));
            }
            applyIfCurrent(authorization, [this] { setLoadingError(correctionMessage(Failure::http(401))); });
            throw QorvelCloudError::httpError(401);
        }
        if (status == 402 && errorBody) {
            applyIfCurrent(authorization, [this, &errorBody] {
                const double available =
                    errorBody->availableCredits.value_or(m_account ? m_account->availableCredits : 0.0);
                setAccount(QorvelCloudAccount{m_account ? m_account->balanceCredits : available,
                                              m_account ? m_account->reservedCredits : 0.0, available});
                setLoadingError(correctionMessage(Failure::insufficientCredits()));
                qCInfo(cloudLog(), "Cloud correction blocked by available credit; available=%f", available);
            });
            throw QorvelCloudError::insufficientCredits();
        }
        if (status == 429) {
            const std::optional<int> retryAfter = busyRetryAfter(reply);
            applyIfCurrent(authorization, [this, retryAfter] {
                setLoadingError(correctionMessage(Failure::capacityBusy(retryAfter)));
                qCInfo(cloudLog(), "Cloud correction capacity blocked; retryAfter=%d", retryAfter.value_or(0));
            });
            throw QorvelCloudError::temporarilyBusy(retryAfter);
        }
        if (status == 503 && errorBody && UserFacingErrorCatalog::admissionFailure(503, errorBody->error)) {
            applyIfCurrent(authorization,
                           [this] { setLoadingError(correctionMessage(Failure::admissionUnavailable())); });
            throw QorvelCloudError::admissionUnavailable();
        }
        applyIfCurrent(authorization, [this, status] { setLoadingError(correctionMessage(Failure::http(status))); });
        qCWarning(cloudLog(), "Cloud correction returned HTTP %d", status);
        throw QorvelCloudError::httpError(status);
    }

    const std::optional<Wire::CorrectionResponse> decoded = Wire::decodeCorrectionResponse(reply.body);
    if (!decoded)
        throw DecodingError();
    // What is pasted must be text, and the text's own: a NUL would cut it short where it lands.
    if (!Wire::isPlausibleCorrection(decoded->correction, sent)) {
        qCWarning(cloudLog(), "Cloud correction refused: control characters or a length out of proportion; "
                              "sent=%lld, received=%lld",
                  qint64(sent.size()), qint64(decoded->correction.size()));
        throw DecodingError();
    }
    if (!language.isConfirmed(decoded->language)) {
        applyIfCurrent(authorization, [this] { setLoadingError(correctionMessage(Failure::languageUnavailable())); });
        throw QorvelCloudError::languageUnavailable();
    }

    // Billing counts only while the authorization is still the signed-in session's.
    applyIfCurrent(authorization, [this, &decoded] {
        setLoadingError(std::nullopt);
        if (const auto &billing = decoded->billing) {
            setAccount(QorvelCloudAccount{billing->balanceCredits, billing->reservedCredits.value_or(0.0),
                                          billing->availableCredits.value_or(billing->balanceCredits)});
            setLastChargedCredits(billing->chargedCredits);
        }
    });

    std::optional<QorvelCorrectionRouting> routing;
    QList<CloudCorrectionModel> usedModels;
    if (const auto &wireRouting = decoded->routing) {
        const auto requested = CloudCorrectionModel::publicTitleValue(wireRouting->requestedSpeed);
        const auto used = CloudCorrectionModel::publicTitleValue(wireRouting->usedSpeed);
        const auto billed = CloudCorrectionModel::publicTitleValue(wireRouting->billingSpeed);
        if (!requested || !used || !billed)
            qCWarning(cloudLog()) << "Cloud routing response contained an unknown public speed";
        else if (used->rawValue() != billed->rawValue())
            qCCritical(cloudLog()) << "Cloud routing and billing speeds did not match";
        else
            routing = QorvelCorrectionRouting{*requested, *used, *billed};
        if (routing)
            usedModels = {routing->usedModel};
    } else {
        usedModels = {cloudModel};
    }

    QorvelDiagnosticDetails details;
    details.correctionMS = qint64(std::llround(milliseconds));
    details.retries = m_lastCorrectionRetries;
    record(QorvelDiagnosticEvent::cloudRequestSucceeded, correlation, details);

    std::optional<double> charged;
    if (decoded->billing)
        charged = decoded->billing->chargedCredits;
    return QorvelCorrectionResult{decoded->correction, routing, usedModels, charged};
}

std::function<QCoro::Task<HttpResponse>(HttpRequest)> QorvelCloudService::correctionSender(double deadline,
                                                                                            CancelToken token)
{
    QPointer<QorvelCloudService> self(this);
    return [self, deadline, token](HttpRequest attempt) -> QCoro::Task<HttpResponse> {
        if (!self)
            throw CancellationError();
        return self->performCorrectionRequest(std::move(attempt), deadline, token);
    };
}

QCoro::Task<HttpResponse> QorvelCloudService::performCorrectionRequest(HttpRequest request, double deadline,
                                                                       CancelToken token)
{
    namespace Wire = QorvelCorrectionWire;
    QPointer<QorvelCloudService> self(this);
    const std::shared_ptr<HttpTransport> transport = m_dependencies.transport;
    Sleeper &sleeper = *m_dependencies.retrySleeper;
    const UptimeClock &clock = *m_dependencies.uptime;
    // Every end of the run leaves its count, whichever way it ends.
    CorrectionNetworkRetryPolicy policy;
    if (!transport) {
        storeRetries(self, policy);
        throw NetworkError(URLErrorCode::cannotConnectToHost);
    }

    for (;;) {
        const double now = clock.now();
        if (now >= deadline) {
            storeRetries(self, policy);
            throw NetworkError(URLErrorCode::timedOut);
        }
        HttpRequest attempt = request;
        attempt.timeoutSeconds = std::clamp(deadline - now, 1.0, attemptTimeoutCapSeconds);

        std::optional<HttpResponse> reply;
        std::optional<double> wait;
        try {
            reply = co_await transport->send(std::move(attempt), token);
        } catch (const NetworkError &error) {
            wait = policy.transportRetryDelay(error.code(), std::max(0.0, deadline - clock.now()));
            if (!wait) {
                storeRetries(self, policy);
                throw;
            }
            qCInfo(cloudLog(), "Cloud correction transport retry=%d; code=%d", policy.transportRetries,
                   int(error.code()));
        } catch (...) {
            storeRetries(self, policy);
            throw;
        }

        if (reply) {
            const double remaining = std::max(0.0, deadline - clock.now());
            const std::optional<qint64> retryAfter = Wire::unsignedSeconds(reply->header("Retry-After"));
            if (reply->status == 425) {
                wait = policy.processingRetryDelay(retryAfter, remaining);
                if (wait)
                    qCInfo(cloudLog(), "Cloud correction still processing; replay poll=%d", policy.processingPolls);
            }
            if (!wait) {
                wait = policy.safeHTTPRetryDelay(reply->status, reply->header("X-Qorvel-Retry-Safe"), retryAfter,
                                                 remaining);
                if (wait)
                    qCInfo(cloudLog(), "Cloud correction safe HTTP retry=%d; status=%d", policy.safeHTTPRetries,
                           reply->status);
            }
            if (!wait) {
                storeRetries(self, policy);
                co_return std::move(*reply);
            }
        }

        try {
            co_await sleeper.sleep(*wait, token);
        } catch (...) {
            storeRetries(self, policy);
            throw;
        }
        if (!self)
            throw CancellationError();
    }
}

void QorvelCloudService::storeRetries(const QPointer<QorvelCloudService> &self, const CorrectionNetworkRetryPolicy &policy)
{
    if (self)
        self->m_lastCorrectionRetries = policy.countedRetries();
}

void QorvelCloudService::recordSample(const CallTimings &timings, bool succeeded) const
{
    if (!m_dependencies.isVPSBuild || !m_dependencies.recordLatencySample)
        return;
    VPSLatencySample sample;
    sample.id = QUuid::createUuid();
    sample.recordedAt = QDateTime::currentDateTimeUtc();
    sample.model = timings.model;
    sample.style = timings.style;
    sample.succeeded = succeeded;
    sample.totalMS = (uptime() - timings.callStart) * 1000.0;
    sample.httpMS = timings.httpMS;
    sample.serverMS = VPSLatencyHeaders::serverDuration(timings.serverTiming, QStringLiteral("total"));
    sample.modelMS = VPSLatencyHeaders::serverDuration(timings.serverTiming, QStringLiteral("model"));
    sample.serverAuthMS = VPSLatencyHeaders::serverDuration(timings.serverTiming, QStringLiteral("auth"));
    sample.measuredProvider = VPSLatencyProviders::measured(timings.metricsMarker);
    sample.dashboardEligible = sample.measuredProvider.has_value();
    sample.authMS = timings.authMS;
    sample.authWaitedForRefresh = timings.authWaitedForRefresh;
    sample.statusCode = timings.statusCode;
    sample.characterCount = timings.characterCount;
    if (timings.connection)
        sample.connectionMetrics = timings.connection->snapshot();
    sample.serverStages = VPSLatencyHeaders::serverStages(timings.serverTiming);
    sample.providerRegion = VPSLatencyHeaders::providerRegion(timings.providerRegion);
    m_dependencies.recordLatencySample(sample);
}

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
        setAccount(std::nullopt);
        setLastChargedCredits(std::nullopt);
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
            message = accountMessage(AccountFailure::network(error.code()));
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
            setAccount(std::nullopt);
            setLastChargedCredits(std::nullopt);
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
    setAccount(std::nullopt);
    setLastChargedCredits(std::nullopt);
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

// Published state ---------------------------------------------------------------------------------

void QorvelCloudService::setLoadingError(std::optional<QString> message)
{
    if (m_loadingError == message)
        return;
    m_loadingError = std::move(message);
    Q_EMIT loadingErrorChanged();
}

void QorvelCloudService::setAccount(std::optional<QorvelCloudAccount> account)
{
    if (m_account == account)
        return;
    m_account = account;
    Q_EMIT accountChanged();
}

void QorvelCloudService::setLastChargedCredits(std::optional<double> credits)
{
    if (m_lastChargedCredits == credits)
        return;
    m_lastChargedCredits = credits;
    Q_EMIT lastChargedCreditsChanged();
}

void QorvelCloudService::setRefreshingAccount(bool refreshing)
{
    if (std::exchange(m_isRefreshingAccount, refreshing) != refreshing)
        Q_EMIT isRefreshingAccountChanged();
}

} // namespace qorvel
