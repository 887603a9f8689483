#pragma once

#include "server/http/HttpMessage.h"
#include "server/storage/AccountStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace qorvel::server {

class ServiceDatabase;

// Server sessions and their tokens: access tokens signed with the service's key (JWT, HMAC-SHA-256)
// and refresh tokens that rotate at every renewal. A rotated refresh token presented again ends its
// whole session, since someone holds a copy.
class Sessions {
public:
    Sessions(ServiceDatabase &database, AccountStore &store, QByteArray signingKey, std::function<qint64()> now);

    void setAccessTokenLifetime(int seconds) { m_accessTokenLifetime = seconds; }
    // When set, access tokens also carry "iss" with this value and the session id as "sid", as the
    // test backend's own sign-in expects.
    void setIssuer(const QString &issuer) { m_issuer = issuer; }

    // A new server session for an existing account, answered as a sign-in is.
    JsonReply startSession(const QString &userId);
    // The actions "refresh" and "sign_out" of the authentication endpoint.
    JsonReply refresh(const QJsonObject &payload);
    JsonReply signOut(const QJsonObject &payload, const QByteArray &authorization);

    struct Principal {
        QString userId;
        QString sessionId;
    };
    // The account behind a bearer header: a valid signature, not expired, and a live session.
    std::variant<Principal, JsonReply> authenticate(const QByteArray &authorization) const;
    // The same for actions that need the account only: its id, or the refusal.
    std::variant<QString, JsonReply> signedInUser(const QByteArray &authorization) const;

private:
    // Runs `step`, then issues the session's tokens, in one transaction; a refusal of the step
    // rolls it back.
    JsonReply issueAfter(const AccountStore::User &user, const QString &sessionId,
                         const std::function<std::optional<JsonReply>()> &step);
    JsonReply issueSession(const AccountStore::User &user, const QString &sessionId);

    ServiceDatabase &m_db;
    AccountStore &m_store;
    QByteArray m_signingKey;
    std::function<qint64()> m_now;
    int m_accessTokenLifetime = 3600;
    QString m_issuer;
};

} // namespace qorvel::server
