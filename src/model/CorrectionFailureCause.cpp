#include "model/CorrectionFailureCause.h"

#include "core/CancelToken.h"
#include "model/CorrectionChunkingError.h"
#include "model/CorrectionPipelineError.h"
#include "model/DecodingError.h"
#include "model/EncodingError.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"

#include <cmath>

namespace qorvel {

namespace {

QString networkReason(URLErrorCode code)
{
    switch (code) {
    case URLErrorCode::timedOut:
        return QStringLiteral("network_timeout");
    case URLErrorCode::notConnectedToInternet:
    case URLErrorCode::networkConnectionLost:
    case URLErrorCode::dataNotAllowed:
    case URLErrorCode::internationalRoamingOff:
        return QStringLiteral("network_offline");
    case URLErrorCode::cannotFindHost:
    case URLErrorCode::dnsLookupFailed:
        return QStringLiteral("network_dns");
    case URLErrorCode::cannotConnectToHost:
        return QStringLiteral("network_unreachable");
    case URLErrorCode::secureConnectionFailed:
    case URLErrorCode::serverCertificateUntrusted:
    case URLErrorCode::serverCertificateHasBadDate:
    case URLErrorCode::serverCertificateNotYetValid:
    case URLErrorCode::serverCertificateHasUnknownRoot:
    case URLErrorCode::clientCertificateRejected:
        return QStringLiteral("network_tls");
    case URLErrorCode::cancelled:
        return QStringLiteral("network_cancelled");
    default:
        return QStringLiteral("network_other");
    }
}

QString cloudReason(QorvelCloudError::Kind kind)
{
    switch (kind) {
    case QorvelCloudError::Kind::temporarilyBusy:
        return QStringLiteral("capacity_busy");
    case QorvelCloudError::Kind::httpError:
        return QStringLiteral("http_error");
    case QorvelCloudError::Kind::authenticationRequired:
        return QStringLiteral("authentication_required");
    case QorvelCloudError::Kind::insufficientCredits:
        return QStringLiteral("insufficient_credits");
    case QorvelCloudError::Kind::admissionUnavailable:
        return QStringLiteral("admission_unavailable");
    case QorvelCloudError::Kind::secureRandomUnavailable:
        return QStringLiteral("secure_random_unavailable");
    case QorvelCloudError::Kind::languageUnavailable:
        return QStringLiteral("language_unavailable");
    }
    return QStringLiteral("unexpected");
}

} // namespace

CorrectionFailureCause failureCause(const std::exception_ptr &error)
{
    if (!error)
        return {QStringLiteral("unexpected"), std::nullopt};
    try {
        std::rethrow_exception(error);
    } catch (const CorrectionPipelineError &pipeline) {
        if (pipeline.kind() == CorrectionPipelineError::Kind::partial && pipeline.underlying()) {
            CorrectionFailureCause inner = failureCause(pipeline.underlying());
            return {QStringLiteral("partial_") + inner.reason, inner.httpStatus};
        }
        return {QStringLiteral("result_unavailable"), std::nullopt};
    } catch (const QorvelCloudError &cloud) {
        if (cloud.kind() == QorvelCloudError::Kind::httpError)
            return {cloudReason(cloud.kind()), qint64(cloud.status())};
        return {cloudReason(cloud.kind()), std::nullopt};
    } catch (const NetworkError &network) {
        return {networkReason(network.code()), std::nullopt};
    } catch (const CorrectionChunkingError &) {
        return {QStringLiteral("chunking_refused"), std::nullopt};
    } catch (const EncodingError &) {
        return {QStringLiteral("request_encoding"), std::nullopt};
    } catch (const DecodingError &) {
        return {QStringLiteral("invalid_response"), std::nullopt};
    } catch (const CancellationError &) {
        return {QStringLiteral("cancelled"), std::nullopt};
    } catch (...) {
        return {QStringLiteral("unexpected"), std::nullopt};
    }
}

namespace {
std::optional<qint64> rounded(std::optional<double> milliseconds)
{
    if (!milliseconds || !std::isfinite(*milliseconds))
        return std::nullopt;
    return qint64(std::llround(*milliseconds));
}
} // namespace

QorvelDiagnosticDetails failureDetails(const std::exception_ptr &error, std::optional<double> milliseconds,
                                       std::optional<qint64> retries)
{
    const CorrectionFailureCause cause = failureCause(error);
    QorvelDiagnosticDetails details;
    details.reason = cause.reason;
    details.httpStatus = cause.httpStatus;
    details.correctionMS = rounded(milliseconds);
    details.retries = retries;
    return details;
}

QorvelDiagnosticDetails failureDetails(std::optional<qint64> httpStatus, std::optional<double> milliseconds,
                                       std::optional<qint64> retries)
{
    QorvelDiagnosticDetails details;
    details.reason = QStringLiteral("http_error");
    details.httpStatus = httpStatus;
    details.correctionMS = rounded(milliseconds);
    details.retries = retries;
    return details;
}

} // namespace qorvel
