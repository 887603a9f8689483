#include "server/accounts/EmailAccounts.h"

#include "server/support/Crypto.h"
#include "server/accounts/PasswordHasher.h"
#include "server/storage/CreditStore.h"
#include "server/storage/ServiceDatabase.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace qorvel::server {

namespace {

const QString ConfirmationKind = QStringLiteral("confirmation");
const QString PasswordResetKind = QStringLiteral("password_reset");

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isInstallationId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

QJsonObject userObject(const AccountStore::User &user)
{
    // An account without a password was made by a Google sign-in.
    return {{QStringLiteral("id"), user.id},
            {QStringLiteral("email"), user.email},
            {QStringLiteral("provider"), user.passwordHash.isEmpty() ? QStringLiteral("google") : QStringLiteral("email")}};
}

} // namespace

EmailAccounts::EmailAccounts(ServiceDatabase &database, AccountStore &store, CreditStore &credits, PasswordHasher &passwords, QByteArray signingKey,
                                 std::function<qint64()> now, Mailer mailer)
    : m_db(database), m_store(store), m_credits(credits), m_passwords(passwords), m_signingKey(std::move(signingKey)), m_now(std::move(now)),
      m_mailer(std::move(mailer))
{
}

QString EmailAccounts::normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool EmailAccounts::isValidEmail(const QString &email)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && form.match(email).hasMatch();
}

bool EmailAccounts::isValidPassword(const QString &password)
{
    const qsizetype length = password.toUcs4().size();
    return length >= 8 && length <= 128;
}

void EmailAccounts::handle(const QJsonObject &payload, const QByteArray &authorization, Done done)
{
    const QString action = stringMember(payload, "action");
    if (action == QLatin1String("sign_up"))
        return signUp(payload, std::move(done));
    if (action == QLatin1String("sign_in"))
        return signIn(payload, std::move(done));
    if (action == QLatin1String("refresh"))
        return done(refresh(payload));
    if (action == QLatin1String("resend_confirmation"))
        return done(resendConfirmation(payload));
    if (action == QLatin1String("request_password_reset"))
        return done(requestPasswordReset(payload));
    if (action == QLatin1String("sign_out"))
        return done(signOut(payload, authorization));
    if (const auto it = m_actions.find(action); it != m_actions.end())
        return it->second(payload, authorization, std::move(done));
    static const QStringList elsewhere = {
        QStringLiteral("start_google_oauth"), QStringLiteral("complete_google_oauth"),
        QStringLiteral("start_vps_auth"), QStringLiteral("complete_vps_auth"),
        QStringLiteral("delete_account"), QStringLiteral("start_google_reauthentication"),
        QStringLiteral("complete_google_reauthentication"), QStringLiteral("delete_google_account")};
    if (elsewhere.contains(action))
        return done(failure(501, "action_not_available"));
    if (action.isEmpty())
        return done(failure(400, "missing_required_field"));
    done(failure(400, "unsupported_action"));
}

void EmailAccounts::addAction(const QString &action, ActionHandler handler)
{
    m_actions[action] = [handler = std::move(handler)](const QJsonObject &payload, const QByteArray &authorization,
                                                       Done done) { done(handler(payload, authorization)); };
}

void EmailAccounts::addLaterAction(const QString &action, LaterActionHandler handler)
{
    m_actions[action] = std::move(handler);
}

JsonReply EmailAccounts::throttled(int retryAfterSeconds)
{
    JsonReply reply = failure(429, "rate_limited");
    reply.headers.append({QByteArray("Retry-After"), QByteArray::number(retryAfterSeconds)});
    return reply;
}

JsonReply EmailAccounts::busy()
{
    JsonReply reply = failure(503, "auth_failed");
    reply.headers.append({QByteArray("Retry-After"), QByteArray("1")});
    return reply;
}

int EmailAccounts::throttleWait(const QString &email, qint64 now)
{
    const auto it = m_failures.find(email);
    if (it == m_failures.end())
        return m_checking.value(email) >= MaxFailedSignIns ? 1 : 0;
    while (!it->isEmpty() && it->first() + FailureWindowSeconds <= now)
        it->removeFirst();
    if (it->isEmpty()) {
        m_failures.erase(it);
        return m_checking.value(email) >= MaxFailedSignIns ? 1 : 0;
    }
    if (it->size() + m_checking.value(email) < MaxFailedSignIns)
        return 0;
    return int(std::max<qint64>(1, it->first() + FailureWindowSeconds - now));
}

void EmailAccounts::recordFailure(const QString &email, qint64 now)
{
    if (!m_failures.contains(email) && m_failures.size() >= MaxTrackedAddresses) {
        // Forget the addresses whose failures have aged out; failing that, the one failed longest ago.
        m_failures.removeIf([now](auto entry) { return entry.value().last() + FailureWindowSeconds <= now; });
        if (m_failures.size() >= MaxTrackedAddresses) {
            auto oldest = m_failures.begin();
            for (auto it = m_failures.begin(); it != m_failures.end(); ++it) {
                if (it->last() < oldest->last())
                    oldest = it;
            }
            m_failures.erase(oldest);
        }
    }
    QList<qint64> &failures = m_failures[email];
    failures.append(now);
    while (failures.size() > MaxFailedSignIns)
        failures.removeFirst();
}

void EmailAccounts::checkCredentials(const QString &email, const QString &password,
                                       std::function<void(const CredentialCheck &)> done)
{
    if (const int wait = throttleWait(email, m_now()); wait > 0)
        return done({CredentialCheck::Outcome::throttled, std::nullopt, wait});
    const std::optional<AccountStore::User> user = m_store.userByEmail(email);
    const QString userId = user ? user->id : QString();
    // Checks still running count as failures to come, so guesses sent all at once are throttled too.
    const bool queued = m_passwords.verify(password, user ? user->passwordHash : QString(),
                                           [this, email, userId, done](bool matches) {
        if (--m_checking[email] <= 0)
            m_checking.remove(email);
        std::optional<AccountStore::User> current = matches ? m_store.userById(userId) : std::nullopt;
        if (!current) {
            recordFailure(email, m_now());
            return done({CredentialCheck::Outcome::refused, std::nullopt, 0});
        }
        m_failures.remove(email);
        done({CredentialCheck::Outcome::matched, current, 0});
    });
    if (!queued)
        return done({CredentialCheck::Outcome::busy, std::nullopt, 0});
    ++m_checking[email];
}

JsonReply EmailAccounts::startSession(const QString &userId)
{
    const auto user = m_store.userById(userId);
    if (!user)
        return failure(400, "invalid_credentials");
    const QString sessionId = newUuid();
    if (!m_db.transaction())
        return failure(500, "auth_failed");
    if (!m_store.insertSession(sessionId, user->id, m_now())) {
        m_db.rollback();
        return failure(500, "auth_failed");
    }
    JsonReply reply = issueSession(*user, sessionId);
    if (reply.status != 200 || !m_db.commit()) {
        m_db.rollback();
        return failure(500, "auth_failed");
    }
    return reply;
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
        return checkCredentials(email, password, [this, installationId, done](const CredentialCheck &check) {
            switch (check.outcome) {
            case CredentialCheck::Outcome::throttled: return done(throttled(check.retryAfterSeconds));
            case CredentialCheck::Outcome::busy: return done(busy());
            case CredentialCheck::Outcome::refused: return done(failure(409, "account_already_exists"));
            case CredentialCheck::Outcome::matched: break;
            }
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
        created.id = newUuid();
        created.email = email;
        created.passwordHash = hash;
        if (hash.isEmpty() || !m_store.insertUser(created, m_now()))
            return done(failure(500, "auth_failed"));
        done(confirmationSent(created, installationId));
    });
    if (!queued)
        done(busy());
}

JsonReply EmailAccounts::confirmationSent(const AccountStore::User &user, const QString &installationId)
{
    m_store.recordInstallation(installationId.toLower(), user.id, m_now());
    if (!sendLink(ConfirmationKind, user))
        return failure(500, "auth_failed");
    return {200, QJsonObject{{QStringLiteral("emailConfirmationRequired"), true},
                             {QStringLiteral("user"), userObject(user)}}};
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
    checkCredentials(email, password, [this, installationId, done](const CredentialCheck &check) {
        switch (check.outcome) {
        case CredentialCheck::Outcome::throttled: return done(throttled(check.retryAfterSeconds));
        case CredentialCheck::Outcome::busy: return done(busy());
        case CredentialCheck::Outcome::refused: return done(failure(400, "invalid_credentials"));
        case CredentialCheck::Outcome::matched: break;
        }
        if (!check.user->confirmed)
            return done(failure(400, "email_not_confirmed"));
        m_store.recordInstallation(installationId.toLower(), check.user->id, m_now());
        done(startSession(check.user->id));
    });
}

JsonReply EmailAccounts::refresh(const QJsonObject &payload)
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
    if (!m_db.transaction())
        return failure(500, "auth_failed");
    if (!m_store.consumeRefreshToken(tokenHash, now)) {
        m_db.rollback();
        return failure(401, "session_invalid");
    }
    JsonReply reply = issueSession(*user, stored->sessionId);
    if (reply.status != 200 || !m_db.commit()) {
        m_db.rollback();
        return failure(500, "auth_failed");
    }
    return reply;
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

JsonReply EmailAccounts::signOut(const QJsonObject &payload, const QByteArray &authorization)
{
    const qint64 now = m_now();
    if (!authorization.isEmpty()) {
        const auto principal = authenticate(authorization);
        if (const auto *refusal = std::get_if<JsonReply>(&principal))
            return *refusal;
        // Signing out revokes every session of the account.
        if (!m_store.revokeUserSessions(std::get<Principal>(principal).userId, now))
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

std::variant<EmailAccounts::Principal, JsonReply>
EmailAccounts::authenticate(const QByteArray &authorization) const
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

JsonReply EmailAccounts::issueSession(const AccountStore::User &user, const QString &sessionId)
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
                       {QStringLiteral("jti"), newUuid()}};
    if (!m_issuer.isEmpty()) {
        claims.insert(QStringLiteral("iss"), m_issuer);
        claims.insert(QStringLiteral("sid"), sessionId);
    }
    const QByteArray accessToken = Crypto::signJwt(claims, m_signingKey);
    QJsonObject body{{QStringLiteral("accessToken"), QString::fromLatin1(accessToken)},
                     {QStringLiteral("refreshToken"), refreshToken},
                     {QStringLiteral("expiresIn"), m_accessTokenLifetime},
                     {QStringLiteral("expiresAt"), expiresAt},
                     {QStringLiteral("user"), userObject(user)}};
    return {200, body};
}

bool EmailAccounts::sendLink(const QString &kind, const AccountStore::User &user)
{
    const QString token = Crypto::randomToken();
    if (token.isEmpty()
        || !m_store.insertEmailToken(Crypto::sha256Hex(token.toUtf8()), user.id, kind,
                                  m_now() + EmailLinkLifetime))
        return false;
    QUrl link = m_baseUrl;
    link.setPath(kind == ConfirmationKind ? QStringLiteral("/auth/confirm")
                                          : QStringLiteral("/auth/reset-password"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("token"), token);
    link.setQuery(query);
    if (m_mailer)
        m_mailer(kind, user.email, link);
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
    user.id = newUuid();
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
