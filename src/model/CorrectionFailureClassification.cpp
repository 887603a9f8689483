#include "model/CorrectionFailureClassification.h"

#include "core/CancelToken.h"
#include "model/CorrectionChunkingError.h"
#include "model/CorrectionPipelineError.h"
#include "model/DecodingError.h"
#include "model/EncodingError.h"
#include "model/NetworkError.h"
#include "model/QorvelCloudError.h"

namespace qorvel {

namespace {

using Failure = UserFacingErrorCatalog::CorrectionFailure;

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

CorrectionFailureClassification cloudFailure(const QorvelCloudError &cloud)
{
    using Kind = QorvelCloudError::Kind;
    auto make = [](const char *reason, Failure failure, std::optional<qint64> status = std::nullopt) {
        return CorrectionFailureClassification{false, {QString::fromLatin1(reason), status}, failure, {}};
    };
    switch (cloud.kind()) {
    case Kind::temporarilyBusy:
        return make("capacity_busy", Failure::capacityBusy(cloud.retryAfterSeconds()));
    case Kind::httpError:
        return make("http_error", Failure::http(cloud.status()), qint64(cloud.status()));
    case Kind::authenticationRequired:
        return make("authentication_required", Failure::authenticationRequired());
    case Kind::insufficientCredits:
        return make("insufficient_credits", Failure::insufficientCredits());
    case Kind::admissionUnavailable:
        return make("admission_unavailable", Failure::admissionUnavailable());
    case Kind::secureRandomUnavailable:
        return make("secure_random_unavailable", Failure::secureRecoveryUnavailable());
    case Kind::languageUnavailable:
        return make("language_unavailable", Failure::languageUnavailable());
    }
    return make("unexpected", Failure::unexpected());
}

CorrectionFailureClassification classifyThrown(const std::exception_ptr &error)
{
    auto make = [](const char *reason, Failure failure) {
        return CorrectionFailureClassification{false, {QString::fromLatin1(reason), std::nullopt}, failure, {}};
    };
    if (!error)
        return make("unexpected", Failure::unexpected());
    try {
        std::rethrow_exception(error);
    } catch (const CorrectionPipelineError &pipeline) {
        if (pipeline.kind() == CorrectionPipelineError::Kind::unavailable)
            return make("result_unavailable", Failure::unavailableResult());
        // The run's own failure, told with the sections it kept for a retry.
        CorrectionFailureClassification inner = classifyCorrectionFailure(pipeline.underlying());
        inner.catalogueCase = inner.catalogueCase.keepingSections(pipeline.completed(), pipeline.chargedCredits());
        inner.cause.reason = pipeline.underlying() ? QStringLiteral("partial_") + inner.cause.reason
                                                   : QStringLiteral("result_unavailable");
        if (!pipeline.underlying())
            inner.cause.httpStatus.reset();
        inner.cancelled = false;
        return inner;
    } catch (const QorvelCloudError &cloud) {
        return cloudFailure(cloud);
    } catch (const NetworkError &network) {
        return CorrectionFailureClassification{false, {networkReason(network.code()), std::nullopt},
                                               Failure::network(network.code(), network.endpoint()), {}};
    } catch (const CorrectionChunkingError &) {
        return make("chunking_refused", Failure::combinedCharacterTooLong());
    } catch (const EncodingError &) {
        return make("request_encoding", Failure::requestEncoding());
    } catch (const DecodingError &) {
        return make("invalid_response", Failure::invalidResponse());
    } catch (const CancellationError &) {
        CorrectionFailureClassification stopped = make("cancelled", Failure::unexpected());
        stopped.cancelled = true;
        return stopped;
    } catch (...) {
    }
    return make("unexpected", Failure::unexpected());
}

QString describe(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("unknown error");
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

} // namespace

CorrectionFailureClassification classifyCorrectionFailure(const std::exception_ptr &error)
{
    CorrectionFailureClassification classification = classifyThrown(error);
    classification.description = describe(error);
    return classification;
}

CorrectionFailureClassification classifyCorrectionFailure(const QorvelCloudError &error)
{
    CorrectionFailureClassification classification = cloudFailure(error);
    classification.description = QString::fromUtf8(error.what());
    return classification;
}

CorrectionFailureClassification classifyCorrectionFailure(const TextCorrectionCaptureResult::Failure &failure)
{
    return {false, {TextCaptureFailureReasons::rawValue(failure.detail.reason), std::nullopt},
            TextCorrectionCaptureFailures::catalogueCase(failure.kind), {}};
}

CorrectionFailureClassification classifyCorrectionFailure(TextCorrectionApplicationResult result)
{
    return {false,
            {TextCorrectionApplicationResults::diagnosticReason(result).value_or(QStringLiteral("paste_failed")),
             std::nullopt},
            TextCorrectionApplicationResults::catalogueCase(result).value_or(Failure::pasteFailed()), {}};
}

CorrectionFailureClassification unavailableResultFailure()
{
    return {false, {QStringLiteral("result_unavailable"), std::nullopt}, Failure::unavailableResult(), {}};
}

} // namespace qorvel
