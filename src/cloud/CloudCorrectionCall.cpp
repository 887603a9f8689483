#include "cloud/CloudCorrectionCall.h"

#include "accounts/QorvelAuthService.h"
#include "cloud/AuthenticatedRequestRecovery.h"
#include "cloud/CloudAccountState.h"
#include "cloud/CorrectionCallTimings.h"
#include "cloud/CorrectionReply.h"
#include "cloud/CorrectionRequestIdentity.h"
#include "cloud/VPSConnectionMetricsCollector.h"
#include "cloud/VPSRequestRegistration.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "model/CorrectionFailureCause.h"
#include "model/CorrectionFailureClassification.h"
#include "model/DecodingError.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"
#include "model/UserFacingErrorCatalog.h"

#include <QPointer>

#include <cmath>

namespace qorvel {

namespace {

using AccountFailure = UserFacingErrorCatalog::AccountFailure;

const QLoggingCategory &cloudLog() { return logCategory("Cloud"); }

// The sentence the user is shown for a failed request, the one the correction engine shows too.
QString sentence(const QorvelCloudError &error) { return classifyCorrectionFailure(error).sentence(); }

// Whether a request that ended so may have been corrected, and charged, without the correction
// reaching us: no reply (the deadline, a lost connection, the service gone, a cancellation), a reply
// that could not be read, or one that says the correction is still under way or comes from a gateway.
bool endedUnanswered(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const NetworkError &) {
        return true;
    } catch (const CancellationError &) {
        return true;
    } catch (const DecodingError &) {
        return true;
    } catch (const QorvelCloudError &cloud) {
        const int status = cloud.kind() == QorvelCloudError::Kind::httpError ? cloud.status() : 0;
        return status == 425 || status == 502 || status == 503 || status == 504;
    } catch (...) {
        return false;
    }
}

} // namespace

CloudCorrectionCall::CloudCorrectionCall(const CloudServiceDependencies &dependencies, CloudAccountState &state,
                                         QObject *parent)
    : QObject(parent),
      m_dependencies(dependencies),
      m_state(state),
      m_sendLoop(dependencies.transport, *dependencies.retrySleeper, *dependencies.uptime),
      m_unanswered(*dependencies.uptime)
{
    if (QorvelAuthService *auth = m_dependencies.auth) {
        m_unansweredLogin = auth->loginGeneration();
        connect(auth, &QorvelAuthService::sessionChanged, this, &CloudCorrectionCall::sessionChanged);
    }
}

void CloudCorrectionCall::sessionChanged()
{
    // A renewal keeps the sign-in, and what its requests left unanswered.
    const QUuid login = m_dependencies.auth->loginGeneration();
    if (login == m_unansweredLogin)
        return;
    m_unanswered.clear();
    m_unansweredLogin = login;
}

double CloudCorrectionCall::uptime() const { return m_dependencies.uptime->now(); }

void CloudCorrectionCall::record(QorvelDiagnosticEvent event, const std::optional<QUuid> &correlation,
                                 const std::optional<QorvelDiagnosticDetails> &details) const
{
    if (m_dependencies.record)
        m_dependencies.record(event, correlation, details);
}

void CloudCorrectionCall::applyIfCurrent(const QString &authorization, const std::function<void()> &mutation)
{
    if (m_dependencies.auth)
        m_dependencies.auth->applyIfCurrentAuthorization(authorization, mutation);
}

QCoro::Task<std::optional<QorvelCorrectionResult>>
CloudCorrectionCall::correctText(QString text, CorrectionPipelineConfiguration configuration, CancelToken token)
{
    QPointer<CloudCorrectionCall> self(this);
    const std::optional<QUrl> url = m_dependencies.endpointURL ? m_dependencies.endpointURL() : std::nullopt;
    if (!url) {
        m_state.setLoadingError(UserFacingErrorCatalog::account(AccountFailure::invalidEndpoint()));
        co_return std::nullopt;
    }
    if (text.trimmed().isEmpty())
        co_return std::nullopt;

    CorrectionCallTimings timings(uptime(), configuration.cloudModel.rawValue(),
                                  configuration.writingMode.rawValue(), text);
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
        // With no authorization to compare, shown whatever the session.
        const QorvelCloudError error = QorvelCloudError::authenticationRequired();
        m_state.setLoadingError(sentence(error));
        recordSample(timings, false);
        registration.end(false);
        throw error;
    }

    // The same correction of the same account asked for again after it went unanswered is the same
    // request, so the service charges it once.
    const QString userId = auth->session() ? auth->session()->userId : QString();
    const QUuid login = auth->loginGeneration();
    std::optional<CorrectionRequestIdentity> identity;
    if (!userId.isEmpty())
        identity = m_unanswered.take(userId, text, configuration);
    if (identity) {
        qCInfo(cloudLog(), "Cloud correction repeats a request that went unanswered");
    } else {
        try {
            identity = CorrectionRequestIdentity::make(*m_dependencies.random);
        } catch (const CorrectionRequestIdentityError &) {
        }
    }
    if (!identity) {
        recordSample(timings, false);
        registration.end(false);
        throw QorvelCloudError::secureRandomUnavailable();
    }
    const QUuid correlation = QUuid::fromString(identity->correctionId);
    record(QorvelDiagnosticEvent::cloudRequestStarted, correlation, std::nullopt);

    const QorvelCorrectionWire::CorrectionRequest body{text, configuration, *identity};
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
    request.maximumResponseBytes = QorvelCorrectionWire::maximumReplyBytes(text);

    // The budget covers every send from here on, the renewal and resend after a 401 included, but not
    // the wait for the authorization above.
    const double requestStart = uptime();
    m_sendLoop.resetRetries();
    const double deadline = requestStart + correctionDeadlineSeconds;

    std::exception_ptr failure;
    RecoveredResponse recovered;
    try {
        recovered = co_await performRecoverableRequest(*auth, request, m_sendLoop.sender(deadline, token), token);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) {
        registration.end(false);
        throw CancellationError();
    }
    if (failure) {
        keepIfUnanswered(failure, login, userId, text, configuration, *identity);
        const double milliseconds = (uptime() - requestStart) * 1000.0;
        timings.httpMS = milliseconds;
        record(QorvelDiagnosticEvent::cloudRequestFailed, correlation,
               failureDetails(failure, milliseconds, m_sendLoop.lastRetries()));
        recordSample(timings, false);
        registration.end(false);
        std::rethrow_exception(failure);
    }

    std::optional<QorvelCorrectionResult> result;
    try {
        result = handleReply(recovered.response, recovered.authorization, text, configuration.cloudModel,
                             configuration.language, requestStart, correlation, timings);
    } catch (...) {
        keepIfUnanswered(std::current_exception(), login, userId, text, configuration, *identity);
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

std::optional<QorvelCorrectionResult> CloudCorrectionCall::handleReply(const HttpResponse &reply,
                                                                      const QString &authorization,
                                                                      const QString &sent,
                                                                      CloudCorrectionModel cloudModel,
                                                                      CorrectionLanguage language, double requestStart,
                                                                      const QUuid &correlation,
                                                                      CorrectionCallTimings &timings)
{
    namespace Wire = QorvelCorrectionWire;
    const double milliseconds = (uptime() - requestStart) * 1000.0;
    timings.noteReply(reply, milliseconds);

    if (reply.status != 200) {
        record(QorvelDiagnosticEvent::cloudRequestFailed, correlation,
               failureDetails(std::optional<qint64>(reply.status), milliseconds, m_sendLoop.lastRetries()));
        const std::optional<Wire::CreditErrorResponse> errorBody = CorrectionReply::errorBody(reply);
        const QorvelCloudError error = CorrectionReply::error(reply, errorBody);
        failReply(error, authorization, errorBody);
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
    if (!language.isConfirmed(decoded->language))
        failReply(QorvelCloudError::languageUnavailable(), authorization, std::nullopt);

    // Billing counts only while the authorization is still the signed-in session's.
    applyIfCurrent(authorization, [this, &decoded] {
        m_state.setLoadingError(std::nullopt);
        if (const auto &billing = decoded->billing) {
            m_state.setAccount(QorvelCloudAccount{billing->balanceCredits, billing->reservedCredits.value_or(0.0),
                                                  billing->availableCredits.value_or(billing->balanceCredits)});
            m_state.setLastChargedCredits(billing->chargedCredits);
        }
    });

    const QorvelCorrectionResult result = CorrectionReply::result(*decoded, cloudModel);
    QorvelDiagnosticDetails details;
    details.correctionMS = qint64(std::llround(milliseconds));
    details.retries = m_sendLoop.lastRetries();
    record(QorvelDiagnosticEvent::cloudRequestSucceeded, correlation, details);

    return result;
}

void CloudCorrectionCall::failReply(const QorvelCloudError &error, const QString &authorization,
                                    const std::optional<QorvelCorrectionWire::CreditErrorResponse> &errorBody)
{
    using Kind = QorvelCloudError::Kind;
    const QString message = sentence(error);
    const bool unauthorized = error.kind() == Kind::httpError && error.status() == 401;
    // Signed out meanwhile: nothing of the old account may stay on screen.
    if (unauthorized && m_dependencies.auth && !m_dependencies.auth->session()) {
        m_state.clearAccount();
        m_state.setLoadingError(message);
    }
    applyIfCurrent(authorization, [this, &error, &errorBody, &message] {
        std::optional<double> available;
        if (error.kind() == Kind::insufficientCredits)
            available = showCreditBlock(errorBody);
        m_state.setLoadingError(message);
        if (available)
            qCInfo(cloudLog(), "Cloud correction blocked by available credit; available=%f", *available);
        if (error.kind() == Kind::temporarilyBusy)
            qCInfo(cloudLog(), "Cloud correction capacity blocked; retryAfter=%d", error.retryAfterSeconds().value_or(0));
    });
    if (error.kind() == Kind::httpError && !unauthorized)
        qCWarning(cloudLog(), "Cloud correction returned HTTP %d", error.status());
    throw error;
}

double CloudCorrectionCall::showCreditBlock(const std::optional<QorvelCorrectionWire::CreditErrorResponse> &errorBody)
{
    const std::optional<QorvelCloudAccount> &account = m_state.account();
    const double available = errorBody && errorBody->availableCredits ? *errorBody->availableCredits
                                                                      : (account ? account->availableCredits : 0.0);
    m_state.setAccount(QorvelCloudAccount{account ? account->balanceCredits : available,
                                          account ? account->reservedCredits : 0.0, available});
    return available;
}

void CloudCorrectionCall::keepIfUnanswered(const std::exception_ptr &error, const QUuid &login,
                                           const QString &userId, const QString &text,
                                           const CorrectionPipelineConfiguration &configuration,
                                           const CorrectionRequestIdentity &identity)
{
    // A request still out when its sign-in ended leaves nothing behind it.
    if (!m_dependencies.auth || m_dependencies.auth->loginGeneration() != login)
        return;
    if (!userId.isEmpty() && endedUnanswered(error))
        m_unanswered.remember(userId, text, configuration, identity);
}

void CloudCorrectionCall::recordSample(const CorrectionCallTimings &timings, bool succeeded) const
{
    if (m_dependencies.isVPSBuild && m_dependencies.recordLatencySample)
        m_dependencies.recordLatencySample(timings.sample(uptime(), succeeded));
}

} // namespace qorvel
