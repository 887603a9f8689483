#pragma once

#include "server/storage/AccountStore.h"
#include "server/http/HttpMessage.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace qorvel::server {

class CreditStore;
class PasswordHasher;
class ServiceDatabase;

// The accounts of the local service: the e-mail actions of the authentication endpoint, signed access
// tokens, rotating refresh tokens and the links of the e-mails it would send. Passwords are hashed on
// the workers of `passwords`, so the actions that take one answer later, on the service's thread.
class EmailAccounts {
public:
    using Mailer = std::function<void(const QString &kind, const QString &email, const QUrl &link)>;
    using Done = std::function<void(const JsonReply &reply)>;

    EmailAccounts(ServiceDatabase &database, AccountStore &store, CreditStore &credits, PasswordHasher &passwords, QByteArray signingKey,
                    std::function<qint64()> now, Mailer mailer);

    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }
    void setAccessTokenLifetime(int seconds) { m_accessTokenLifetime = seconds; }
    // When set, access tokens also carry "iss" with this value and the session id as "sid", as the
    // test backend's own sign-in expects.
    void setIssuer(const QString &issuer) { m_issuer = issuer; }

    // One request of the authentication endpoint; `authorization` is its "Authorization" header.
    // `done` is called once, at once or when a password hash is ready.
    void handle(const QJsonObject &payload, const QByteArray &authorization, Done done);

    // Another action of the endpoint (the browser flows, deletion), served instead of "not available".
    using ActionHandler = std::function<JsonReply(const QJsonObject &payload, const QByteArray &authorization)>;
    void addAction(const QString &action, ActionHandler handler);
    using LaterActionHandler = std::function<void(const QJsonObject &payload, const QByteArray &authorization, Done done)>;
    void addLaterAction(const QString &action, LaterActionHandler handler);

    // An address and password, checked the same way by every password sign-in: refused for a while
    // after too many failures for the address, and one password hash for every kind of account
    // (unknown, Google only, unconfirmed, wrong or right password).
    struct CredentialCheck {
        enum class Outcome { matched, refused, throttled, busy } outcome = Outcome::refused;
        std::optional<AccountStore::User> user; // when matched
        int retryAfterSeconds = 0;                 // when throttled
    };
    void checkCredentials(const QString &email, const QString &password,
                          std::function<void(const CredentialCheck &check)> done);
    // The answers of a throttled and of a busy check.
    static JsonReply throttled(int retryAfterSeconds);
    static JsonReply busy();
    static constexpr int MaxFailedSignIns = 10;       // per address within the window
    static constexpr qint64 FailureWindowSeconds = 300;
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
    // Sets a new password with the token of a reset e-mail; `done` gets nothing or the refusal's code.
    void resetPassword(const QString &token, const QString &password,
                       std::function<void(const std::optional<QString> &refusal)> done);
    bool isResetTokenUsable(const QString &token) const;

    bool createConfirmedUser(const QString &email, const QString &password);
    std::optional<QString> userIdForEmail(const QString &email) const;

    static QString normalizedEmail(const QString &email);
    static bool isValidEmail(const QString &email);
    static bool isValidPassword(const QString &password);

    static constexpr qint64 EmailLinkLifetime = 24 * 3600;

private:
    void signUp(const QJsonObject &payload, Done done);
    void signIn(const QJsonObject &payload, Done done);
    JsonReply confirmationSent(const AccountStore::User &user, const QString &installationId);
    int throttleWait(const QString &email, qint64 now);
    void recordFailure(const QString &email, qint64 now);
    JsonReply refresh(const QJsonObject &payload);
    JsonReply resendConfirmation(const QJsonObject &payload);
    JsonReply requestPasswordReset(const QJsonObject &payload);
    JsonReply signOut(const QJsonObject &payload, const QByteArray &authorization);

    JsonReply issueSession(const AccountStore::User &user, const QString &sessionId);
    bool sendLink(const QString &kind, const AccountStore::User &user);

    ServiceDatabase &m_db;
    AccountStore &m_store;
    CreditStore &m_credits;
    PasswordHasher &m_passwords;
    QByteArray m_signingKey;
    std::function<qint64()> m_now;
    Mailer m_mailer;
    QUrl m_baseUrl;
    int m_accessTokenLifetime = 3600;
    QString m_issuer;
    std::map<QString, LaterActionHandler> m_actions;
    // Failed password sign-ins per address within the window, oldest first; bounded.
    QHash<QString, QList<qint64>> m_failures;
    QHash<QString, int> m_checking; // password checks under way per address; bounded by the queue
    static constexpr int MaxTrackedAddresses = 10000;
};

} // namespace qorvel::server
