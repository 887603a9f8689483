#include "cloud/CorrectionReply.h"

#include "core/Logging.h"
#include "model/UserFacingErrorCatalog.h"

#include <limits>

namespace qorvel::CorrectionReply {

namespace {

using QorvelCorrectionWire::CreditErrorResponse;

const QLoggingCategory &cloudLog() { return logCategory("Cloud"); }

bool readsErrorBody(int status)
{
    return status == 400 || status == 402 || status == 422 || status == 503;
}

bool isLanguageRefusal(const std::optional<CreditErrorResponse> &body)
{
    return body
        && (body->error == QStringLiteral("invalid_correction_language")
            || body->error == QStringLiteral("correction_language_unavailable"));
}

// A 429's wait, when it is one the user can be told: a negative or out-of-range value counts as absent.
std::optional<int> busyRetryAfter(const HttpResponse &reply)
{
    const std::optional<qint64> seconds = QorvelCorrectionWire::signedSeconds(reply.header("Retry-After"));
    if (!seconds || *seconds < 0 || *seconds > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(*seconds);
}

} // namespace

std::optional<CreditErrorResponse> errorBody(const HttpResponse &reply)
{
    if (!readsErrorBody(reply.status))
        return std::nullopt;
    return QorvelCorrectionWire::decodeCreditError(reply.body);
}

QorvelCloudError error(const HttpResponse &reply, const std::optional<CreditErrorResponse> &body)
{
    const int status = reply.status;
    if ((status == 400 || status == 422) && isLanguageRefusal(body))
        return QorvelCloudError::languageUnavailable();
    if (status == 402 && body)
        return QorvelCloudError::insufficientCredits();
    if (status == 429)
        return QorvelCloudError::temporarilyBusy(busyRetryAfter(reply));
    if (status == 503 && body && UserFacingErrorCatalog::admissionFailure(503, body->error))
        return QorvelCloudError::admissionUnavailable();
    return QorvelCloudError::httpError(status);
}

QorvelCorrectionResult result(const QorvelCorrectionWire::CorrectionResponse &decoded, CloudCorrectionModel requested)
{
    std::optional<QorvelCorrectionRouting> routing;
    QList<CloudCorrectionModel> usedModels;
    if (const auto &wireRouting = decoded.routing) {
        const auto requestedSpeed = CloudCorrectionModel::publicTitleValue(wireRouting->requestedSpeed);
        const auto used = CloudCorrectionModel::publicTitleValue(wireRouting->usedSpeed);
        const auto billed = CloudCorrectionModel::publicTitleValue(wireRouting->billingSpeed);
        if (!requestedSpeed || !used || !billed)
            qCWarning(cloudLog()) << "Cloud routing response contained an unknown public speed";
        else if (used->rawValue() != billed->rawValue())
            qCCritical(cloudLog()) << "Cloud routing and billing speeds did not match";
        else
            routing = QorvelCorrectionRouting{*requestedSpeed, *used, *billed};
        if (routing)
            usedModels = {routing->usedModel};
    } else {
        usedModels = {requested};
    }
    std::optional<double> charged;
    if (decoded.billing)
        charged = decoded.billing->chargedCredits;
    return QorvelCorrectionResult{decoded.correction, routing, usedModels, charged};
}

} // namespace qorvel::CorrectionReply
