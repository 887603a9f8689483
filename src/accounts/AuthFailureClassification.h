#pragma once

#include "accounts/QorvelAuthResponse.h"
#include "accounts/QorvelOAuthError.h"
#include "model/UserFacingErrorCatalog.h"

#include <exception>
#include <initializer_list>
#include <optional>

namespace qorvel {

// A failed account request or browser step, told apart once: the account flows ask here what a
// failure was, and its sentence comes from here alone.
namespace AuthFailureClassification {

// The HTTP failure of an account request, if that is what it was.
std::optional<QorvelAuthError> httpFailure(const std::exception_ptr &error);
// The browser step's failure, if that is what it was.
std::optional<QorvelOAuthError::Case> oauthCase(const std::exception_ptr &error);
// The user ended the browser step (its Cancel, its time-out, a closed prompt).
bool isCancellation(const std::exception_ptr &error);
// An HTTP 401 whose code is one of `codes`.
bool isUnauthorizedWith(const std::exception_ptr &error, std::initializer_list<const char *> codes);

// The catalogue's case for any failure; "unexpected" at worst (a cancellation included).
UserFacingErrorCatalog::AuthenticationFailure failure(const std::exception_ptr &error);
// The sentence the user is shown for a failure during `operation`.
QString sentence(const std::exception_ptr &error, UserFacingErrorCatalog::AuthenticationOperation operation);

} // namespace AuthFailureClassification

} // namespace qorvel
