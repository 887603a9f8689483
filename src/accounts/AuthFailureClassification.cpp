#include "accounts/AuthFailureClassification.h"

#include "model/DecodingError.h"
#include "model/NetworkError.h"

namespace qorvel::AuthFailureClassification {

namespace {

using AuthFailure = UserFacingErrorCatalog::AuthenticationFailure;
using OAuthCase = QorvelOAuthError::Case;

AuthFailure authFailure(const QorvelAuthError &error)
{
    switch (error.kind()) {
    case QorvelAuthError::Kind::http:
        return AuthFailure::http(error.status(), error.code());
    case QorvelAuthError::Kind::invalidEndpoint:
        return AuthFailure::invalidEndpoint();
    case QorvelAuthError::Kind::incompleteResponse:
        return AuthFailure::incompleteResponse();
    }
    return AuthFailure::unexpected();
}

AuthFailure browserFailure(OAuthCase oauth)
{
    switch (oauth) {
    case OAuthCase::secureRandomUnavailable:
        return AuthFailure::googleSecureRandomUnavailable();
    case OAuthCase::invalidCallback:
        return AuthFailure::googleInvalidCallback();
    case OAuthCase::providerRejected:
        return AuthFailure::googleProviderRejected();
    case OAuthCase::browserUnavailable:
        return AuthFailure::googleBrowserUnavailable();
    case OAuthCase::cancelled:
        break;
    }
    return AuthFailure::unexpected();
}

} // namespace

std::optional<QorvelAuthError> httpFailure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QorvelAuthError &failure) {
        if (failure.kind() == QorvelAuthError::Kind::http)
            return failure;
    } catch (...) {
    }
    return std::nullopt;
}

std::optional<OAuthCase> oauthCase(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QorvelOAuthError &oauth) {
        return oauth.value();
    } catch (...) {
    }
    return std::nullopt;
}

bool isCancellation(const std::exception_ptr &error)
{
    return oauthCase(error) == OAuthCase::cancelled;
}

bool isUnauthorizedWith(const std::exception_ptr &error, std::initializer_list<const char *> codes)
{
    const std::optional<QorvelAuthError> http = httpFailure(error);
    if (!http || http->status() != 401 || !http->code())
        return false;
    for (const char *code : codes) {
        if (*http->code() == QLatin1String(code))
            return true;
    }
    return false;
}

AuthFailure failure(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const QorvelAuthError &authError) {
        return authFailure(authError);
    } catch (const QorvelOAuthError &oauth) {
        return browserFailure(oauth.value());
    } catch (const NetworkError &networkError) {
        return AuthFailure::network(networkError.code(), networkError.endpoint());
    } catch (const DecodingError &) {
        return AuthFailure::invalidResponse();
    } catch (...) {
    }
    return AuthFailure::unexpected();
}

QString sentence(const std::exception_ptr &error, UserFacingErrorCatalog::AuthenticationOperation operation)
{
    return UserFacingErrorCatalog::authentication(failure(error), operation);
}

} // namespace qorvel::AuthFailureClassification
