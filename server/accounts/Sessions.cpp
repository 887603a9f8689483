#include "server/accounts/Sessions.h"

#include "server/accounts/AccountRules.h"
#include "server/storage/ServiceDatabase.h"
#include "server/support/Crypto.h"

namespace qorvel::server {

Sessions::Sessions(ServiceDatabase &database, AccountStore &store, QByteArray signingKey, std::function<qint64()> now)
    : m_db(database), m_store(store), m_signingKey(std::move(signingKey)), m_now(std::move(now))
{
}

JsonReply Sessions::startSession(const QString &userId)
{
    const auto user = m_store.userById(userId);
    if (!user)
        return failure(400, "invalid_credentials");
    const QString sessionId = newId();
    return issueAfter(*user, sessionId, [&]() -> std::optional<JsonReply> {
        if (!m_store.insertSession(sessionId, user->id, m_now()))
            return failure(500, "auth_failed");
        return std::nullopt;
    });
}

JsonReply Sessions::refresh(const QJsonObject &payload)
{
    const QString token = stringMember(payload, "refreshToken");
    if (token.isEmpty())
        return failure(400, "missing_required_field");
    const QString tokenHash = Crypto::sha256Hex(token.toUtf8());
    const auto stored = m_store.refreshToken(tokenHash);
    if (!stored || stored->sessionRevoked)
        return failure(401, "session_invalid");
    const qint64 now = m_now();
    if (stored->used) {
        // A rotated token came back: someone holds a copy. End the whole session.
        m_store.revokeSession(stored->sessionId, now);
        return failure(401, "session_invalid");
    }
    const auto user = m_store.userById(stored->userId);
    if (!user)
        return failure(401, "session_invalid");
    return issueAfter(*user, stored->sessionId, [&]() -> std::optional<JsonReply> {
        if (!m_store.consumeRefreshToken(tokenHash, now))
            return failure(401, "session_invalid");
        return std::nullopt;
    });
}

JsonReply Sessions::signOut(const QJsonObject &payload, const QByteArray &authorization)
{
    const qint64 now = m_now();
    if (!authorization.isEmpty()) {
        const auto user = signedInUser(authorization);
        if (const auto *refusal = std::get_if<JsonReply>(&user))
            return *refusal;
        // Signing out revokes every session of the account.
        if (!m_store.revokeUserSessions(std::get<QString>(user), now))
            return failure(500, "auth_failed");
        return {200, {}};
    }
    const QString token = stringMember(payload, "refreshToken");
    if (token.isEmpty())
        return failure(401, "session_required");
    const auto stored = m_store.refreshToken(Crypto::sha256Hex(token.toUtf8()));
    if (!stored || stored->sessionRevoked)
        return failure(401, "session_invalid");
    if (!m_store.revokeSession(stored->sessionId, now))
        return failure(500, "auth_failed");
    return {200, {}};
}

std::variant<Sessions::Principal, JsonReply> Sessions::authenticate(const QByteArray &authorization) const
{
    if (authorization.isEmpty())
        return failure(401, "session_required");
    if (!authorization.startsWith("Bearer "))
        return failure(401, "session_invalid");
    const auto claims = Crypto::verifyJwt(authorization.mid(7), m_signingKey);
    if (!claims)
        return failure(401, "session_invalid");
    const QJsonValue expiry = claims->value(QStringLiteral("exp"));
    const QString userId = claims->value(QStringLiteral("sub")).toString();
    const QString sessionId = claims->value(QStringLiteral("session_id")).toString();
    if (!expiry.isDouble() || expiry.toDouble() <= double(m_now()) || userId.isEmpty() || sessionId.isEmpty()
        || !m_store.isSessionActive(sessionId, userId))
        return failure(401, "session_invalid");
    return Principal{userId, sessionId};
}

std::variant<QString, JsonReply> Sessions::signedInUser(const QByteArray &authorization) const
{
    const auto principal = authenticate(authorization);
    if (const auto *refusal = std::get_if<JsonReply>(&principal))
        return *refusal;
    return std::get<Principal>(principal).userId;
}

JsonReply Sessions::issueAfter(const AccountStore::User &user, const QString &sessionId,
                               const std::function<std::optional<JsonReply>()> &step)
{
    if (!m_db.transaction())
        return failure(500, "auth_failed");
    if (const auto refusal = step()) {
        m_db.rollback();
        return *refusal;
    }
    JsonReply reply = issueSession(user, sessionId);
    if (reply.status != 200 || !m_db.commit()) {
        m_db.rollback();
        return failure(500, "auth_failed");
    }
    return reply;
}

JsonReply Sessions::issueSession(const AccountStore::User &user, const QString &sessionId)
{
    const qint64 now = m_now();
    const QString refreshToken = Crypto::randomToken();
    if (refreshToken.isEmpty()
        || !m_store.insertRefreshToken(Crypto::sha256Hex(refreshToken.toUtf8()), sessionId, now))
        return failure(500, "auth_failed");
    const qint64 expiresAt = now + m_accessTokenLifetime;
    QJsonObject claims{{QStringLiteral("sub"), user.id},
                       {QStringLiteral("session_id"), sessionId},
                       {QStringLiteral("iat"), now},
                       {QStringLiteral("exp"), expiresAt},
                       {QStringLiteral("jti"), newId()}};
    if (!m_issuer.isEmpty()) {
        claims.insert(QStringLiteral("iss"), m_issuer);
        claims.insert(QStringLiteral("sid"), sessionId);
    }
    const QByteArray accessToken = Crypto::signJwt(claims, m_signingKey);
    QJsonObject body{{QStringLiteral("accessToken"), QString::fromLatin1(accessToken)},
                     {QStringLiteral("refreshToken"), refreshToken},
                     {QStringLiteral("expiresIn"), m_accessTokenLifetime},
                     {QStringLiteral("expiresAt"), expiresAt},
                     {QStringLiteral("user"), accountJson(user)}};
    return {200, body};
}

} // namespace qorvel::server
