#pragma once

#include <QString>

#include <optional>

namespace qorvel {

// When a rejection means the session is dead, and whether a header value still carries a token.
namespace SessionInvalidationPolicy {

// 401 with "session_invalid" or "session_required" exactly.
bool shouldInvalidateSession(int status, const std::optional<QString> &code);

// "Bearer <token>" (the word in any letter case, one whitespace character, then exactly the token).
bool authorizationMatchesAccessToken(const QString &authorization, const std::optional<QString> &accessToken);

} // namespace SessionInvalidationPolicy

} // namespace qorvel
