#pragma once

#include "server/accounts/CredentialChecks.h"
#include "server/http/HttpMessage.h"
#include "server/storage/AccountStore.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>

namespace qorvel::server {

class CreditStore;
class Outbox;
class PasswordHasher;
class ServiceDatabase;
class Sessions;

// Accounts with an e-mail address and a password: sign-up, the confirmation link that grants the free
// credits, sign-in, and the password-reset link. Their e-mails go to the outbox. Passwords are hashed
// on the workers of `passwords`, so the actions that take one answer later, on the service's thread.
class EmailAccounts {
public:
    using Done = std::function<void(const JsonReply &reply)>;

    EmailAccounts(ServiceDatabase &database, AccountStore &store, CreditStore &credits, PasswordHasher &passwords,
                  CredentialChecks &credentials, Sessions &sessions, Outbox &outbox, std::function<qint64()> now);

    // Where the links of the e-mails lead.
    void setBaseUrl(const QUrl &baseUrl) { m_baseUrl = baseUrl; }

    // One request of the authentication endpoint; `authorization` is its "Authorization" header.
    // `done` is called once, at once or when a password hash is ready.
    void handle(const QJsonObject &payload, const QByteArray &authorization, Done done);

    // Another action of the endpoint (the browser flows, deletion), served instead of "not available".
    using ActionHandler = std::function<JsonReply(const QJsonObject &payload, const QByteArray &authorization)>;
    void addAction(const QString &action, ActionHandler handler);
    using LaterActionHandler = std::function<void(const QJsonObject &payload, const QByteArray &authorization, Done done)>;
    void addLaterAction(const QString &action, LaterActionHandler handler);

    enum class LinkOutcome { Confirmed, Invalid, Failed };
    LinkOutcome confirm(const QString &token);
    // Sets a new password with the token of a reset e-mail; `done` gets nothing or the refusal's code.
    void resetPassword(const QString &token, const QString &password,
                       std::function<void(const std::optional<QString> &refusal)> done);
    bool isResetTokenUsable(const QString &token) const;

    bool createConfirmedUser(const QString &email, const QString &password);
    std::optional<QString> userIdForEmail(const QString &email) const;

    static constexpr qint64 EmailLinkLifetime = 24 * 3600;

private:
    void signUp(const QJsonObject &payload, Done done);
    void signIn(const QJsonObject &payload, Done done);
    JsonReply resendConfirmation(const QJsonObject &payload);
    JsonReply requestPasswordReset(const QJsonObject &payload);
    JsonReply confirmationSent(const AccountStore::User &user, const QString &installationId);
    bool sendLink(const QString &kind, const AccountStore::User &user);

    ServiceDatabase &m_db;
    AccountStore &m_store;
    CreditStore &m_credits;
    PasswordHasher &m_passwords;
    CredentialChecks &m_credentials;
    Sessions &m_sessions;
    Outbox &m_outbox;
    std::function<qint64()> m_now;
    QUrl m_baseUrl;
    std::map<QString, LaterActionHandler> m_actions;
};

} // namespace qorvel::server
