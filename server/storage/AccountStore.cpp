#include "server/storage/AccountStore.h"

#include "server/storage/ServiceDatabase.h"

#include <QSqlRecord>

namespace qorvel::server {

namespace {

std::optional<AccountStore::User> readUser(QSqlQuery &query)
{
    if (!query.next())
        return std::nullopt;
    AccountStore::User user;
    user.id = query.value(0).toString();
    user.email = query.value(1).toString();
    user.passwordHash = query.value(2).toString();
    user.confirmed = !query.value(3).isNull();
    return user;
}

} // namespace

std::optional<AccountStore::User> AccountStore::userByEmail(const QString &email) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT id, email, password_hash, confirmed_at FROM users WHERE email = ?", {email}))
        return std::nullopt;
    return readUser(query);
}

std::optional<AccountStore::User> AccountStore::userById(const QString &id) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT id, email, password_hash, confirmed_at FROM users WHERE id = ?", {id}))
        return std::nullopt;
    return readUser(query);
}

bool AccountStore::insertUser(const User &user, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query,
                    "INSERT INTO users (id, email, password_hash, confirmed_at, created_at) VALUES (?, ?, ?, ?, ?)",
                    {user.id, user.email, user.passwordHash,
                     user.confirmed ? QVariant(now) : QVariant(QMetaType::fromType<qint64>()), now});
}

bool AccountStore::setPassword(const QString &userId, const QString &passwordHash)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE users SET password_hash = ? WHERE id = ?", {passwordHash, userId})
           && query.numRowsAffected() == 1;
}

bool AccountStore::markConfirmed(const QString &userId, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE users SET confirmed_at = COALESCE(confirmed_at, ?) WHERE id = ?", {now, userId})
           && query.numRowsAffected() == 1;
}

bool AccountStore::deleteUser(const QString &userId)
{
    QSqlDatabase db = m_db.connection();
    // Every table that refers to the account, whatever tables the service has grown: rows tied to its
    // sessions first, then its own rows, then the sessions and the account.
    QStringList bySession;
    QStringList byUser;
    for (const QString &table : db.tables()) {
        if (table == QLatin1String("users") || table == QLatin1String("sessions") || table.startsWith(QLatin1String("sqlite_")))
            continue;
        const QSqlRecord columns = db.record(table);
        if (columns.contains(QStringLiteral("user_id")))
            byUser << table;
        else if (columns.contains(QStringLiteral("session_id")))
            bySession << table;
    }
    if (!m_db.transaction())
        return false;
    const auto run = [&db, &userId](const QString &sql) {
        QSqlQuery query(db);
        query.prepare(sql);
        query.addBindValue(userId);
        return query.exec();
    };
    const auto quoted = [](const QString &table) { return QLatin1Char('"') + QString(table).replace(QLatin1Char('"'), QLatin1String("\"\"")) + QLatin1Char('"'); };
    bool ok = true;
    for (const QString &table : std::as_const(bySession))
        ok = ok && run(QStringLiteral("DELETE FROM %1 WHERE session_id IN (SELECT id FROM sessions WHERE user_id = ?)").arg(quoted(table)));
    for (const QString &table : std::as_const(byUser))
        ok = ok && run(QStringLiteral("DELETE FROM %1 WHERE user_id = ?").arg(quoted(table)));
    ok = ok && run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?")) && run(QStringLiteral("DELETE FROM users WHERE id = ?"));
    if (!ok || !m_db.commit()) {
        m_db.rollback();
        return false;
    }
    return true;
}

bool AccountStore::insertSession(const QString &sessionId, const QString &userId, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)",
                    {sessionId, userId, now});
}

bool AccountStore::isSessionActive(const QString &sessionId, const QString &userId) const
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "SELECT 1 FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL",
                    {sessionId, userId})
           && query.next();
}

bool AccountStore::revokeSession(const QString &sessionId, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
                    {now, sessionId});
}

bool AccountStore::revokeUserSessions(const QString &userId, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL",
                    {now, userId});
}

bool AccountStore::insertRefreshToken(const QString &tokenHash, const QString &sessionId, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "INSERT INTO refresh_tokens (token_hash, session_id, issued_at) VALUES (?, ?, ?)",
                    {tokenHash, sessionId, now});
}

std::optional<AccountStore::RefreshToken> AccountStore::refreshToken(const QString &tokenHash) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query,
                  "SELECT r.session_id, s.user_id, r.used_at, s.revoked_at FROM refresh_tokens r"
                  " JOIN sessions s ON s.id = r.session_id WHERE r.token_hash = ?",
                  {tokenHash})
        || !query.next())
        return std::nullopt;
    RefreshToken token;
    token.sessionId = query.value(0).toString();
    token.userId = query.value(1).toString();
    token.used = !query.value(2).isNull();
    token.sessionRevoked = !query.value(3).isNull();
    return token;
}

bool AccountStore::consumeRefreshToken(const QString &tokenHash, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
                    {now, tokenHash})
           && query.numRowsAffected() == 1;
}

bool AccountStore::insertEmailToken(const QString &tokenHash, const QString &userId, const QString &kind,
                                       qint64 expiresAt)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "INSERT INTO email_tokens (token_hash, user_id, kind, expires_at) VALUES (?, ?, ?, ?)",
                    {tokenHash, userId, kind, expiresAt});
}

bool AccountStore::deleteEmailTokens(const QString &userId, const QString &kind)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "DELETE FROM email_tokens WHERE user_id = ? AND kind = ?", {userId, kind});
}

bool AccountStore::deleteExpiredEmailTokens(qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "DELETE FROM email_tokens WHERE expires_at <= ?", {now});
}

std::optional<AccountStore::EmailToken> AccountStore::emailToken(const QString &tokenHash) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT user_id, kind, expires_at, used_at FROM email_tokens WHERE token_hash = ?",
                  {tokenHash})
        || !query.next())
        return std::nullopt;
    EmailToken token;
    token.userId = query.value(0).toString();
    token.kind = query.value(1).toString();
    token.expiresAt = query.value(2).toLongLong();
    token.used = !query.value(3).isNull();
    return token;
}

bool AccountStore::consumeEmailToken(const QString &tokenHash, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "UPDATE email_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
                    {now, tokenHash})
           && query.numRowsAffected() == 1;
}

bool AccountStore::recordInstallation(const QString &installationId, const QString &userId, qint64 now)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query,
                    "INSERT INTO installations (installation_id, user_id, first_seen, last_seen) VALUES (?, ?, ?, ?)"
                    " ON CONFLICT (installation_id, user_id) DO UPDATE SET last_seen = excluded.last_seen",
                    {installationId, userId, now, now});
}

std::optional<QString> AccountStore::googleIdentity(const QString &email) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT user_id FROM google_identities WHERE email = ?", {email}) || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool AccountStore::insertGoogleIdentity(const QString &userId, const QString &email)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "INSERT INTO google_identities (user_id, email) VALUES (?, ?)", {userId, email});
}

std::optional<QByteArray> AccountStore::authenticatorSecret(const QString &email) const
{
    QSqlQuery query(m_db.connection());
    if (!m_db.run(query, "SELECT secret FROM authenticator_secrets WHERE email = ?", {email}) || !query.next())
        return std::nullopt;
    return query.value(0).toByteArray();
}

bool AccountStore::insertAuthenticatorSecret(const QString &email, const QByteArray &secret)
{
    QSqlQuery query(m_db.connection());
    return m_db.run(query, "INSERT INTO authenticator_secrets (email, secret) VALUES (?, ?)", {email, secret});
}

QStringList AccountStore::authenticatorAddresses() const
{
    QSqlQuery query(m_db.connection());
    QStringList addresses;
    if (query.exec(QStringLiteral("SELECT email FROM authenticator_secrets ORDER BY email"))) {
        while (query.next())
            addresses << query.value(0).toString();
    }
    return addresses;
}

} // namespace qorvel::server
