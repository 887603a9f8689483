#include "server/accounts/EmailAccounts.h"

#include "server/accounts/AccountRules.h"
#include "server/accounts/Outbox.h"
#include "server/accounts/PasswordHasher.h"
#include "server/accounts/Sessions.h"
#include "server/storage/CreditStore.h"
#include "server/storage/ServiceDatabase.h"
#include "server/support/Crypto.h"

#include <QUrlQuery>

namespace qorvel::server {

namespace {

const QString ConfirmationKind = QStringLiteral("confirmation");
const QString PasswordResetKind = QStringLiteral("password_reset");

} // namespace

EmailAccounts::EmailAccounts(ServiceDatabase &database, AccountStore &store, CreditStore &credits,
                             PasswordHasher &passwords, CredentialChecks &credentials, Sessions &sessions,
                             Outbox &outbox, std::function<qint64()> now)
    : m_db(database), m_store(store), m_credits(credits), m_passwords(passwords), m_credentials(credentials),
      m_sessions(sessions), m_outbox(outbox), m_now(std::move(now))
{
}

void EmailAccounts::signUp(const QJsonObject &payload, Done done)
{
    const QString email = normalizedEmail(stringMember(payload, "email"));
    const QString password = stringMember(payload, "password");
    const QString installationId = stringMember(payload, "installationId");
    if (email.isEmpty() || password.isEmpty() || installationId.isEmpty())
        return done(failure(400, "missing_required_field"));
    if (!isValidEmail(email))
        return done(failure(400, "invalid_email"));
    if (!isValidPassword(password))
        return done(failure(400, "invalid_password"));
    if (!isInstallationId(installationId))
        return done(failure(400, "invalid_installation_id"));

    const std::optional<AccountStore::User> existing = m_store.userByEmail(email);
    if (existing && existing->confirmed)
        return done(failure(409, "account_already_exists"));
    if (existing) {
        // Signing up again before confirming, with the same password, sends a fresh link.
        return m_credentials.check(email, password, [this, installationId, done](const CredentialChecks::Result &check) {
            if (auto refusal = check.refusal(failure(409, "account_already_exists")))
                return done(*refusal);
            if (check.user->confirmed)
                return done(failure(409, "account_already_exists"));
            done(confirmationSent(*check.user, installationId));
        });
    }
    const bool queued = m_passwords.hash(password, [this, email, installationId, done](const QString &hash) {
        // Another sign-up of the address may have landed while the hash was made.
        if (m_store.userByEmail(email))
            return done(failure(409, "account_already_exists"));
        AccountStore::User created;
        created.id = newId();
        created.email = email;
        created.passwordHash = hash;
        if (hash.isEmpty() || !m_store.insertUser(created, m_now()))
            return done(failure(500, "auth_failed"));
        done(confirmationSent(created, installationId));
    });
    if (!queued)
        done(CredentialChecks::busy());
}

JsonReply EmailAccounts::confirmationSent(const AccountStore::User &user, const QString &installationId)
{
    m_store.recordInstallation(installationId.toLower(), user.id, m_now());
    if (!sendLink(ConfirmationKind, user))
        return failure(500, "auth_failed");
    return {200, QJsonObject{{QStringLiteral("emailConfirmationRequired"), true},
                             {QStringLiteral("user"), accountJson(user)}}};
}

void EmailAccounts::signIn(const QJsonObject &payload, Done done)
{
    const QString email = normalizedEmail(stringMember(payload, "email"));
    const QString password = stringMember(payload, "password");
    const QString installationId = stringMember(payload, "installationId");
    if (email.isEmpty() || password.isEmpty() || installationId.isEmpty())
        return done(failure(400, "missing_required_field"));
    if (!isInstallationId(installationId))
        return done(failure(400, "invalid_installation_id"));
    m_credentials.check(email, password, [this, installationId, done](const CredentialChecks::Result &check) {
        if (auto refusal = check.refusal(failure(400, "invalid_credentials")))
            return done(*refusal);
        if (!check.user->confirmed)
            return done(failure(400, "email_not_confirmed"));
        m_store.recordInstallation(installationId.toLower(), check.user->id, m_now());
        done(m_sessions.startSession(check.user->id));
    });
}

JsonReply EmailAccounts::resendConfirmation(const QJsonObject &payload)
{
    const QString email = normalizedEmail(stringMember(payload, "email"));
    if (email.isEmpty())
        return failure(400, "missing_required_field");
    if (!isValidEmail(email))
        return failure(400, "invalid_email");
    // The same answer whether or not the address has an account waiting.
    if (const auto user = m_store.userByEmail(email); user && !user->confirmed)
        sendLink(ConfirmationKind, *user);
    return {200, {}};
}

JsonReply EmailAccounts::requestPasswordReset(const QJsonObject &payload)
{
    const QString email = normalizedEmail(stringMember(payload, "email"));
    if (email.isEmpty())
        return failure(400, "missing_required_field");
    if (!isValidEmail(email))
        return failure(400, "invalid_email");
    if (const auto user = m_store.userByEmail(email))
        sendLink(PasswordResetKind, *user);
    return {200, {}};
}

bool EmailAccounts::sendLink(const QString &kind, const AccountStore::User &user)
{
    const QString token = Crypto::randomToken();
    const qint64 now = m_now();
    if (token.isEmpty() || !m_db.transaction())
        return false;
    // Expired links go with every new one. An account has one live reset link: the new one replaces
    // any before it, so a flood of requests leaves one working link, not hundreds.
    if (!m_store.deleteExpiredEmailTokens(now)
        || (kind == PasswordResetKind && !m_store.deleteEmailTokens(user.id, kind))
        || !m_store.insertEmailToken(Crypto::sha256Hex(token.toUtf8()), user.id, kind, now + EmailLinkLifetime)
        || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    QUrl link = m_baseUrl;
    link.setPath(kind == ConfirmationKind ? QStringLiteral("/auth/confirm")
                                          : QStringLiteral("/auth/reset-password"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), token);
    link.setQuery(query);
    m_outbox.send(kind, user.email, link);
    return true;
}

EmailAccounts::LinkOutcome EmailAccounts::confirm(const QString &token)
{
    if (token.isEmpty())
        return LinkOutcome::Invalid;
    const QString tokenHash = Crypto::sha256Hex(token.toUtf8());
    const auto stored = m_store.emailToken(tokenHash);
    if (!stored || stored->kind != ConfirmationKind)
        return LinkOutcome::Invalid;
    const auto user = m_store.userById(stored->userId);
    if (!user)
        return LinkOutcome::Invalid;
    // Following the link twice (a double click, a mail client's preview) still lands in the app.
    if (stored->used)
        return user->confirmed ? LinkOutcome::Confirmed : LinkOutcome::Invalid;
    const qint64 now = m_now();
    if (stored->expiresAt <= now)
        return LinkOutcome::Invalid;
    if (!m_db.transaction())
        return LinkOutcome::Failed;
    if (!m_store.consumeEmailToken(tokenHash, now) || !m_store.markConfirmed(user->id, now)
        || !m_credits.grantFreeCredits(user->id, now) || !m_db.commit()) {
        m_db.rollback();
        return LinkOutcome::Failed;
    }
    return LinkOutcome::Confirmed;
}

bool EmailAccounts::isResetTokenUsable(const QString &token) const
{
    if (token.isEmpty())
        return false;
    const auto stored = m_store.emailToken(Crypto::sha256Hex(token.toUtf8()));
    return stored && stored->kind == PasswordResetKind && !stored->used && stored->expiresAt > m_now();
}

void EmailAccounts::resetPassword(const QString &token, const QString &password,
                                  std::function<void(const std::optional<QString> &)> done)
{
    if (!isResetTokenUsable(token))
        return done(QStringLiteral("invalid_link"));
    if (!isValidPassword(password))
        return done(QStringLiteral("invalid_password"));
    const bool queued = m_passwords.hash(password, [this, token, done](const QString &hash) {
        // The link may have been used meanwhile.
        if (!isResetTokenUsable(token))
            return done(QStringLiteral("invalid_link"));
        const QString tokenHash = Crypto::sha256Hex(token.toUtf8());
        const auto stored = m_store.emailToken(tokenHash);
        const qint64 now = m_now();
        if (hash.isEmpty() || !stored || !m_db.transaction())
            return done(QStringLiteral("auth_failed"));
        // A new password ends every session.
        if (!m_store.consumeEmailToken(tokenHash, now) || !m_store.setPassword(stored->userId, hash)
            || !m_store.revokeUserSessions(stored->userId, now) || !m_db.commit()) {
            m_db.rollback();
            return done(QStringLiteral("auth_failed"));
        }
        done(std::nullopt);
    });
    if (!queued)
        done(QStringLiteral("auth_failed"));
}

bool EmailAccounts::createConfirmedUser(const QString &email, const QString &password)
{
    AccountStore::User user;
    user.id = newId();
    user.email = normalizedEmail(email);
    user.passwordHash = Crypto::hashPassword(password);
    user.confirmed = true;
    if (!isValidEmail(user.email) || user.passwordHash.isEmpty() || m_store.userByEmail(user.email))
        return false;
    if (!m_db.transaction())
        return false;
    if (!m_store.insertUser(user, m_now()) || !m_credits.grantFreeCredits(user.id, m_now()) || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

std::optional<QString> EmailAccounts::userIdForEmail(const QString &email) const
{
    if (const auto user = m_store.userByEmail(normalizedEmail(email)))
        return user->id;
    return std::nullopt;
}

} // namespace qorvel::server
