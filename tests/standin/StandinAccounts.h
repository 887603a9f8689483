#pragma once

#include "StandinDatabase.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace qorvel::standin {

struct JsonReply {
    int status = 200;
    QJsonObject body;
};

// The accounts of the local service: the e-mail actions of the authentication endpoint, signed access
// tokens, rotating refresh tokens and the links of the e-mails it would send.
class StandinAccounts {
public:
    using Mailer = std::function<void(const QString &kind, const QString &email, const QUrl &link)>;

    StandinAccounts(StandinDatabase &database, QByteArray signingKey, std::function<qint64()> now,
                    Mailer mailer);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }
    void setAccessTokenLifetime(int seconds) { m_accessTokenLifetime = seconds; }
    // When set, access tokens also carry "iss" with this value and the session id as "sid", as the
    // test backend's own sign-in expects.
    void setIssuer(const QString &issuer) { m_issuer = issuer; }

    // One request of the authentication endpoint; `authorization` is its "Authorization" header.
    JsonReply handle(const QJsonObject &payload, const QByteArray &authorization);

    // Another action of the endpoint (the browser flows, deletion), served instead of "not available".
    using ActionHandler = std::function<JsonReply(const QJsonObject &payload, const QByteArray &authorization)>;
    void addAction(const QString &action, ActionHandler handler);
    // A new server session for an existing account, answered as a sign-in is.
    JsonReply startSession(const QString &userId);

    struct Principal {
        QString userId;
        QString sessionId;
    };
    // The account behind a bearer header: a valid signature, not expired, and a live session.
    std::variant<Principal, JsonReply> authenticate(const QByteArray &authorization) const;

    enum class LinkOutcome { Confirmed, Invalid, Failed };
    LinkOutcome confirm(const QString &token);
    // Sets a new password with the token of a reset e-mail; nothing or the refusal's code.
    std::optional<QString> resetPassword(const QString &token, const QString &password);
    bool isResetTokenUsable(const QString &token) const;

    bool createConfirmedUser(const QString &email, const QString &password);
    std::optional<QString> userIdForEmail(const QString &email) const;

    static QString normalizedEmail(const QString &email);
    static bool isValidEmail(const QString &email);
    static bool isValidPassword(const QString &password);

    static constexpr qint64 FreeCreditsMicro = 2'000'000; // the $2 promised for a confirmed address
    static constexpr qint64 EmailLinkLifetime = 24 * 3600;

private:
    JsonReply signUp(const QJsonObject &payload);
    JsonReply signIn(const QJsonObject &payload);
    JsonReply refresh(const QJsonObject &payload);
    JsonReply resendConfirmation(const QJsonObject &payload);
    JsonReply requestPasswordReset(const QJsonObject &payload);
    JsonReply signOut(const QJsonObject &payload, const QByteArray &authorization);

    JsonReply issueSession(const StandinDatabase::User &user, const QString &sessionId);
    bool sendLink(const QString &kind, const StandinDatabase::User &user);
    bool grantFreeCredits(const QString &userId);

    StandinDatabase &m_db;
    QByteArray m_signingKey;
    std::function<qint64()> m_now;
    Mailer m_mailer;
    QUrl m_baseUrl;
    int m_accessTokenLifetime = 3600;
    QString m_issuer;
    std::map<QString, ActionHandler> m_actions;
};

} // namespace qorvel::standin
