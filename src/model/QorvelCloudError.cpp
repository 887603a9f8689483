#include "model/QorvelCloudError.h"

#include "model/UserFacingErrorCatalog.h"

namespace qorvel {

QorvelCloudError::QorvelCloudError(Kind kind) : m_kind(kind)
{
    m_description = errorDescription().toUtf8();
}

QorvelCloudError QorvelCloudError::temporarilyBusy(std::optional<int> retryAfterSeconds)
{
    QorvelCloudError error(Kind::temporarilyBusy);
    error.m_retryAfterSeconds = retryAfterSeconds;
    error.m_description = error.errorDescription().toUtf8();
    return error;
}

QorvelCloudError QorvelCloudError::httpError(int status)
{
    QorvelCloudError error(Kind::httpError);
    error.m_status = status;
    error.m_description = error.errorDescription().toUtf8();
    return error;
}

QString QorvelCloudError::errorDescription() const
{
    using Failure = UserFacingErrorCatalog::CorrectionFailure;
    switch (m_kind) {
    case Kind::temporarilyBusy:
        return m_retryAfterSeconds
            ? QStringLiteral("Cloud capacity is busy. Retry in %1 seconds.").arg(*m_retryAfterSeconds)
            : QStringLiteral("Cloud capacity is briefly busy.");
    case Kind::httpError:
        return QStringLiteral("Qorvel Cloud HTTP error %1").arg(m_status);
    case Kind::authenticationRequired:
        return QStringLiteral("Qorvel Cloud authentication required");
    case Kind::insufficientCredits:
        return QStringLiteral("Not enough credit. Please top up.");
    case Kind::admissionUnavailable:
        return UserFacingErrorCatalog::correction(Failure::admissionUnavailable());
    case Kind::secureRandomUnavailable:
        return QStringLiteral("Secure correction recovery is unavailable");
    case Kind::languageUnavailable:
        return UserFacingErrorCatalog::correction(Failure::languageUnavailable());
    }
    return {};
}

} // namespace qorvel
