#include "accounts/SessionInvalidationPolicy.h"

namespace qorvel::SessionInvalidationPolicy {

bool shouldInvalidateSession(int status, const std::optional<QString> &code)
{
    return status == 401 && code
        && (*code == QStringLiteral("session_invalid") || *code == QStringLiteral("session_required"));
}

bool authorizationMatchesAccessToken(const QString &authorization, const std::optional<QString> &accessToken)
{
    if (!accessToken || accessToken->isEmpty())
        return false;
    // At most two parts: the word up to the first whitespace, then everything after that one
    // character, unchanged.
    qsizetype start = 0;
    while (start < authorization.size() && authorization.at(start).isSpace())
        ++start;
    qsizetype end = start;
    while (end < authorization.size() && !authorization.at(end).isSpace())
        ++end;
    if (end == start || end >= authorization.size())
        return false;
    const QString word = authorization.mid(start, end - start);
    const QString rest = authorization.mid(end + 1);
    if (rest.isEmpty())
        return false;
    return word.toLower() == QStringLiteral("bearer") && rest == *accessToken;
}

} // namespace qorvel::SessionInvalidationPolicy
