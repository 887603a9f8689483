#include "StandinAccounts.h"

#include "StandinCrypto.h"

#include <QRegularExpression>
#include <QUrlQuery>
#include <QUuid>

namespace qorvel::standin {

namespace {

const QString ConfirmationKind = QStringLiteral("confirmation");
const QString PasswordResetKind = QStringLiteral("password_reset");
const QString FreeCreditsReason = QStringLiteral("email_confirmation_bonus");

JsonReply failure(int status, const char *code)
{
    return {status, QJsonObject{{QStringLiteral("error"), QString::fromLatin1(code)}}};
}

QString member(const QJsonObject &payload, const char *name)
{
    return payload.value(QLatin1String(name)).toString();
}

QString newUuid() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

bool isInstallationId(const QString &text)
{
    static const QRegularExpression form(QStringLiteral(
        "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-4[0-9a-fA-F]{3}-[89abAB][0-9a-fA-F]{3}-[0-9a-fA-F]{12}$"));
    return form.match(text).hasMatch();
}

QJsonObject userObject(const StandinDatabase::User &user)
{
    // An account without a password was made by a Google sign-in.
    return {{QStringLiteral("id"), user.id},
            {QStringLiteral("email"), user.email},
            {QStringLiteral("provider"), user.passwordHash.isEmpty() ? QStringLiteral("google") : QStringLiteral("email")}};
}

// A hash to check against when the address is unknown, so both answers take as long.
const QString &decoyHash()
{
    static const QString hash = StandinCrypto::hashPassword(QStringLiteral("decoy password"));
    return hash;
}

} // namespace

StandinAccounts::StandinAccounts(StandinDatabase &database, QByteArray signingKey,
                                 std::function<qint64()> now, Mailer mailer)
    : m_db(database), m_signingKey(std::move(signingKey)), m_now(std::move(now)), m_mailer(std::move(mailer))
{
}

QString StandinAccounts::normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

bool StandinAccounts::isValidEmail(const QString &email)
{
    static const QRegularExpression form(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"));
    return email.size() <= 254 && form.match(email).hasMatch();
}

bool StandinAccounts::isValidPassword(const QString &password)
{
    const qsizetype length = password.toUcs4().size();
    return length >= 8 && length <= 128;
}

JsonReply StandinAccounts::handle(const QJsonObject &payload, const QByteArray &authorization)
{
    const QString action = member(payload, "action");
    if (action == QLatin1String("sign_up"))
        return signUp(payload);
    if (action == QLatin1String("sign_in"))
        return signIn(payload);
    if (action == QLatin1String("refresh"))
        return refresh(payload);
    if (action == QLatin1String("resend_confirmation"))
        return resendConfirmation(payload);
    if (action == QLatin1String("request_password_reset"))
        return requestPasswordReset(payload);
    if (action == QLatin1String("sign_out"))
        return signOut(payload, authorization);
    if (const auto it = m_actions.find(action); it != m_actions.end())
        return it->second(payload, authorization);
    static const QStringList elsewhere = {
        QStringLiteral("start_google_oauth"), QStringLiteral("complete_google_oauth"),
        QStringLiteral("start_vps_auth"), QStringLiteral("complete_vps_auth"),
        QStringLiteral("delete_account"), QStringLiteral("start_google_reauthentication"),
        QStringLiteral("complete_google_reauthentication"), QStringLiteral("delete_google_account")};
    if (elsewhere.contains(action))
        return failure(501, "action_not_available");
    if (action.isEmpty())
        return failure(400, "missing_required_field");
    return failure(400, "unsupported_action");
}

void StandinAccounts::addAction(const QString &action, ActionHandler handler)
{
    m_actions[action] = std::move(handler);
}

JsonReply StandinAccounts::startSession(const QString &userId)
{
    const auto user = m_db.userById(userId);
    if (!user)
        return failure(400, "invalid_credentials");
    const QString sessionId = newUuid();
    if (!m_db.transaction())
        return failure(500, "auth_failed");
    if (!m_db.insertSession(sessionId, user->id, m_now())) {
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

JsonReply StandinAccounts::signUp(const QJsonObject &payload)
{
    const QString email = normalizedEmail(member(payload, "email"));
    const QString password = member(payload, "password");
    const QString installationId = member(payload, "installationId");
    if (email.isEmpty() || password.isEmpty() || installationId.isEmpty())
        return failure(400, "missing_required_field");
    if (!isValidEmail(email))
        return failure(400, "invalid_email");
    if (!isValidPassword(password))
        return failure(400, "invalid_password");
    if (!isInstallationId(installationId))
        return failure(400, "invalid_installation_id");

    const qint64 now = m_now();
    std::optional<StandinDatabase::User> user = m_db.userByEmail(email);
    if (user) {
        // Signing up again before confirming, with the same password, sends a fresh link.
        if (user->confirmed || !StandinCrypto::verifyPassword(password, user->passwordHash))
            return failure(409, "account_already_exists");
    } else {
        StandinDatabase::User created;
        created.id = newUuid();
        created.email = email;
        created.passwordHash = StandinCrypto::hashPassword(password);
        if (created.passwordHash.isEmpty() || !m_db.insertUser(created, now))
            return failure(500, "auth_failed");
        user = created;
    }
    m_db.recordInstallation(installationId.toLower(), user->id, now);
    if (!sendLink(ConfirmationKind, *user))
        return failure(500, "auth_failed");
    QJsonObject body{{QStringLiteral("emailConfirmationRequired"), true},
                     {QStringLiteral("user"), userObject(*user)}};
    return {200, body};
}

JsonReply StandinAccounts::signIn(const QJsonObject &payload)
{
    const QString email = normalizedEmail(member(payload, "email"));
    const QString password = member(payload, "password");
    const QString installationId = member(payload, "installationId");
    if (email.isEmpty() || password.isEmpty() || installationId.isEmpty())
        return failure(400, "missing_required_field");
    if (!isInstallationId(installationId))
        return failure(400, "invalid_installation_id");
    const std::optional<StandinDatabase::User> user = m_db.userByEmail(email);
    if (!user) {
        StandinCrypto::verifyPassword(password, decoyHash());
        return failure(400, "invalid_credentials");
    }
    if (!StandinCrypto::verifyPassword(password, user->passwordHash))
        return failure(400, "invalid_credentials");
    if (!user->confirmed)
        return failure(400, "email_not_confirmed");

    m_db.recordInstallation(installationId.toLower(), user->id, m_now());
    return startSession(user->id);
}

JsonReply StandinAccounts::refresh(const QJsonObject &payload)
{
    const QString token = member(payload, "refreshToken");
    if (token.isEmpty())
        return failure(400, "missing_required_field");
    const QString tokenHash = StandinCrypto::sha256Hex(token.toUtf8());
    const auto stored = m_db.refreshToken(tokenHash);
    if (!stored || stored->sessionRevoked)
        return failure(401, "session_invalid");
    const qint64 now = m_now();
    if (stored->used) {
        // A rotated token came back: someone holds a copy. End the whole session.
        m_db.revokeSession(stored->sessionId, now);
        return failure(401, "session_invalid");
    }
    const auto user = m_db.userById(stored->userId);
    if (!user)
        return failure(401, "session_invalid");
    if (!m_db.transaction())
        return failure(500, "auth_failed");
    if (!m_db.consumeRefreshToken(tokenHash, now)) {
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

JsonReply StandinAccounts::resendConfirmation(const QJsonObject &payload)
{
    const QString email = normalizedEmail(member(payload, "email"));
    if (email.isEmpty())
        return failure(400, "missing_required_field");
    if (!isValidEmail(email))
        return failure(400, "invalid_email");
    // The same answer whether or not the address has an account waiting.
    if (const auto user = m_db.userByEmail(email); user && !user->confirmed)
        sendLink(ConfirmationKind, *user);
    return {200, {}};
}

JsonReply StandinAccounts::requestPasswordReset(const QJsonObject &payload)
{
    const QString email = normalizedEmail(member(payload, "email"));
    if (email.isEmpty())
        return failure(400, "missing_required_field");
    if (!isValidEmail(email))
        return failure(400, "invalid_email");
    if (const auto user = m_db.userByEmail(email))
        sendLink(PasswordResetKind, *user);
    return {200, {}};
}

JsonReply StandinAccounts::signOut(const QJsonObject &payload, const QByteArray &authorization)
{
    const qint64 now = m_now();
    if (!authorization.isEmpty()) {
        const auto principal = authenticate(authorization);
        if (const auto *refusal = std::get_if<JsonReply>(&principal))
            return *refusal;
        // Signing out revokes every session of the account.
        if (!m_db.revokeUserSessions(std::get<Principal>(principal).userId, now))
            return failure(500, "auth_failed");
        return {200, {}};
    }
    const QString token = member(payload, "refreshToken");
    if (token.isEmpty())
        return failure(401, "session_required");
    const auto stored = m_db.refreshToken(StandinCrypto::sha256Hex(token.toUtf8()));
    if (!stored || stored->sessionRevoked)
        return failure(401, "session_invalid");
    if (!m_db.revokeSession(stored->sessionId, now))
        return failure(500, "auth_failed");
    return {200, {}};
}

std::variant<StandinAccounts::Principal, JsonReply>
StandinAccounts::authenticate(const QByteArray &authorization) const
{
    if (authorization.isEmpty())
        return failure(401, "session_required");
    if (!authorization.startsWith("Bearer "))
        return failure(401, "session_invalid");
    const auto claims = StandinCrypto::verifyJwt(authorization.mid(7), m_signingKey);
    if (!claims)
        return failure(401, "session_invalid");
    const QJsonValue expiry = claims->value(QStringLiteral("exp"));
    const QString userId = claims->value(QStringLiteral("sub")).toString();
    const QString sessionId = claims->value(QStringLiteral("session_id")).toString();
    if (!expiry.isDouble() || expiry.toDouble() <= double(m_now()) || userId.isEmpty() || sessionId.isEmpty()
        || !m_db.isSessionActive(sessionId, userId))
        return failure(401, "session_invalid");
    return Principal{userId, sessionId};
}

JsonReply StandinAccounts::issueSession(const StandinDatabase::User &user, const QString &sessionId)
{
    const qint64 now = m_now();
    const QString refreshToken = StandinCrypto::randomToken();
    if (refreshToken.isEmpty()
        || !m_db.insertRefreshToken(StandinCrypto::sha256Hex(refreshToken.toUtf8()), sessionId, now))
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
    const QByteArray accessToken = StandinCrypto::signJwt(claims, m_signingKey);
    QJsonObject body{{QStringLiteral("accessToken"), QString::fromLatin1(accessToken)},
                     {QStringLiteral("refreshToken"), refreshToken},
                     {QStringLiteral("expiresIn"), m_accessTokenLifetime},
                     {QStringLiteral("expiresAt"), expiresAt},
                     {QStringLiteral("user"), userObject(user)}};
    return {200, body};
}

bool StandinAccounts::sendLink(const QString &kind, const StandinDatabase::User &user)
{
    const QString token = StandinCrypto::randomToken();
    if (token.isEmpty()
        || !m_db.insertEmailToken(StandinCrypto::sha256Hex(token.toUtf8()), user.id, kind,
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

bool StandinAccounts::grantFreeCredits(const QString &userId)
{
    // Once per account: the ledger refuses a second entry with the same reason and reference.
    m_db.addLedgerEntry(userId, FreeCreditsMicro, FreeCreditsReason, FreeCreditsReason, m_now());
    return m_db.hasLedgerEntry(userId, FreeCreditsReason, FreeCreditsReason);
}

StandinAccounts::LinkOutcome StandinAccounts::confirm(const QString &token)
{
    if (token.isEmpty())
        return LinkOutcome::Invalid;
    const QString tokenHash = StandinCrypto::sha256Hex(token.toUtf8());
    const auto stored = m_db.emailToken(tokenHash);
    if (!stored || stored->kind != ConfirmationKind)
        return LinkOutcome::Invalid;
    const auto user = m_db.userById(stored->userId);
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
    if (!m_db.consumeEmailToken(tokenHash, now) || !m_db.markConfirmed(user->id, now)
        || !grantFreeCredits(user->id) || !m_db.commit()) {
        m_db.rollback();
        return LinkOutcome::Failed;
    }
    return LinkOutcome::Confirmed;
}

bool StandinAccounts::isResetTokenUsable(const QString &token) const
{
    if (token.isEmpty())
        return false;
    const auto stored = m_db.emailToken(StandinCrypto::sha256Hex(token.toUtf8()));
    return stored && stored->kind == PasswordResetKind && !stored->used && stored->expiresAt > m_now();
}

std::optional<QString> StandinAccounts::resetPassword(const QString &token, const QString &password)
{
    if (!isResetTokenUsable(token))
        return QStringLiteral("invalid_link");
    if (!isValidPassword(password))
        return QStringLiteral("invalid_password");
    const QString tokenHash = StandinCrypto::sha256Hex(token.toUtf8());
    const auto stored = m_db.emailToken(tokenHash);
    const QString hash = StandinCrypto::hashPassword(password);
    const qint64 now = m_now();
    if (hash.isEmpty() || !m_db.transaction())
        return QStringLiteral("auth_failed");
    // A new password ends every session.
    if (!m_db.consumeEmailToken(tokenHash, now) || !m_db.setPassword(stored->userId, hash)
        || !m_db.revokeUserSessions(stored->userId, now) || !m_db.commit()) {
        m_db.rollback();
        return QStringLiteral("auth_failed");
    }
    return std::nullopt;
}

bool StandinAccounts::createConfirmedUser(const QString &email, const QString &password)
{
    StandinDatabase::User user;
    user.id = newUuid();
    user.email = normalizedEmail(email);
    user.passwordHash = StandinCrypto::hashPassword(password);
    user.confirmed = true;
    if (!isValidEmail(user.email) || user.passwordHash.isEmpty() || m_db.userByEmail(user.email))
        return false;
    if (!m_db.transaction())
        return false;
    if (!m_db.insertUser(user, m_now()) || !grantFreeCredits(user.id) || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

std::optional<QString> StandinAccounts::userIdForEmail(const QString &email) const
{
    if (const auto user = m_db.userByEmail(normalizedEmail(email)))
        return user->id;
    return std::nullopt;
}

} // namespace qorvel::standin
