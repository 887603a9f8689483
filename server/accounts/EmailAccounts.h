#pragma once

#include "server/accounts/CredentialChecks.h"
#include "server/http/HttpMessage.h"
#include "server/storage/AccountStore.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>

#include <functional>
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

    // The actions "sign_up" and "sign_in" (answered once the password's hash is made or checked),
    // "resend_confirmation" and "request_password_reset".
    void signUp(const QJsonObject &payload, Done done);
    void signIn(const QJsonObject &payload, Done done);
    JsonReply resendConfirmation(const QJsonObject &payload);
    JsonReply requestPasswordReset(const QJsonObject &payload);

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
};

} // namespace qorvel::server
