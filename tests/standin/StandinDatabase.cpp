#include "StandinDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <initializer_list>

namespace qorvel::standin {

namespace {

const char *const Schema[] = {
    "PRAGMA foreign_keys = ON",
    "CREATE TABLE IF NOT EXISTS users ("
    " id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,"
    " confirmed_at INTEGER, created_at INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sessions ("
    " id TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id),"
    " created_at INTEGER NOT NULL, revoked_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS refresh_tokens ("
    " token_hash TEXT PRIMARY KEY, session_id TEXT NOT NULL REFERENCES sessions(id),"
    " issued_at INTEGER NOT NULL, used_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS email_tokens ("
    " token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL REFERENCES users(id), kind TEXT NOT NULL,"
    " expires_at INTEGER NOT NULL, used_at INTEGER)",
    "CREATE TABLE IF NOT EXISTS installations ("
    " installation_id TEXT NOT NULL, user_id TEXT NOT NULL REFERENCES users(id),"
    " first_seen INTEGER NOT NULL, last_seen INTEGER NOT NULL, PRIMARY KEY (installation_id, user_id))",
    "CREATE TABLE IF NOT EXISTS credit_ledger ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT NOT NULL REFERENCES users(id),"
    " micro_credits INTEGER NOT NULL, reason TEXT NOT NULL, reference TEXT NOT NULL,"
    " created_at INTEGER NOT NULL, UNIQUE (user_id, reason, reference))",
};

} // namespace

StandinDatabase::StandinDatabase()
    : m_connectionName(QStringLiteral("qorvel-standin-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

StandinDatabase::~StandinDatabase()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

namespace {

QSqlDatabase connection(const QString &name)
{
    return QSqlDatabase::database(name, false);
}

// Prepares `sql`, binds `values` in order and runs it.
bool run(QSqlQuery &query, const char *sql, std::initializer_list<QVariant> values)
{
    if (!query.prepare(QString::fromLatin1(sql)))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

} // namespace

bool StandinDatabase::open(const QString &path, QString *error)
{
    // The file is created private before SQLite opens it.
    if (!QFile::exists(path)) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)
            || !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (error)
                *error = QStringLiteral("cannot create %1: %2").arg(path, file.errorString());
            return false;
        }
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
    db.setDatabaseName(path);
    if (!db.open()) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, db.lastError().text());
        return false;
    }
    QSqlQuery query(db);
    for (const char *statement : Schema) {
        if (!query.exec(QString::fromLatin1(statement))) {
            if (error)
                *error = QStringLiteral("cannot prepare the database: %1").arg(query.lastError().text());
            return false;
        }
    }
    return true;
}

namespace {

std::optional<StandinDatabase::User> readUser(QSqlQuery &query)
{
    if (!query.next())
        return std::nullopt;
    StandinDatabase::User user;
    user.id = query.value(0).toString();
    user.email = query.value(1).toString();
    user.passwordHash = query.value(2).toString();
    user.confirmed = !query.value(3).isNull();
    return user;
}

} // namespace

std::optional<StandinDatabase::User> StandinDatabase::userByEmail(const QString &email) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT id, email, password_hash, confirmed_at FROM users WHERE email = ?", {email}))
        return std::nullopt;
    return readUser(query);
}

std::optional<StandinDatabase::User> StandinDatabase::userById(const QString &id) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT id, email, password_hash, confirmed_at FROM users WHERE id = ?", {id}))
        return std::nullopt;
    return readUser(query);
}

bool StandinDatabase::insertUser(const User &user, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query,
               "INSERT INTO users (id, email, password_hash, confirmed_at, created_at) VALUES (?, ?, ?, ?, ?)",
               {user.id, user.email, user.passwordHash,
                user.confirmed ? QVariant(now) : QVariant(QMetaType::fromType<qint64>()), now});
}

bool StandinDatabase::setPassword(const QString &userId, const QString &passwordHash)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE users SET password_hash = ? WHERE id = ?", {passwordHash, userId})
           && query.numRowsAffected() == 1;
}

bool StandinDatabase::markConfirmed(const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE users SET confirmed_at = COALESCE(confirmed_at, ?) WHERE id = ?", {now, userId})
           && query.numRowsAffected() == 1;
}

bool StandinDatabase::insertSession(const QString &sessionId, const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)",
               {sessionId, userId, now});
}

bool StandinDatabase::isSessionActive(const QString &sessionId, const QString &userId) const
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "SELECT 1 FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL",
               {sessionId, userId})
           && query.next();
}

bool StandinDatabase::revokeSession(const QString &sessionId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
               {now, sessionId});
}

bool StandinDatabase::revokeUserSessions(const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL",
               {now, userId});
}

bool StandinDatabase::insertRefreshToken(const QString &tokenHash, const QString &sessionId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "INSERT INTO refresh_tokens (token_hash, session_id, issued_at) VALUES (?, ?, ?)",
               {tokenHash, sessionId, now});
}

std::optional<StandinDatabase::RefreshToken> StandinDatabase::refreshToken(const QString &tokenHash) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query,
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

bool StandinDatabase::consumeRefreshToken(const QString &tokenHash, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
               {now, tokenHash})
           && query.numRowsAffected() == 1;
}

bool StandinDatabase::insertEmailToken(const QString &tokenHash, const QString &userId, const QString &kind,
                                       qint64 expiresAt)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "INSERT INTO email_tokens (token_hash, user_id, kind, expires_at) VALUES (?, ?, ?, ?)",
               {tokenHash, userId, kind, expiresAt});
}

std::optional<StandinDatabase::EmailToken> StandinDatabase::emailToken(const QString &tokenHash) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT user_id, kind, expires_at, used_at FROM email_tokens WHERE token_hash = ?",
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

bool StandinDatabase::consumeEmailToken(const QString &tokenHash, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE email_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
               {now, tokenHash})
           && query.numRowsAffected() == 1;
}

bool StandinDatabase::recordInstallation(const QString &installationId, const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query,
               "INSERT INTO installations (installation_id, user_id, first_seen, last_seen) VALUES (?, ?, ?, ?)"
               " ON CONFLICT (installation_id, user_id) DO UPDATE SET last_seen = excluded.last_seen",
               {installationId, userId, now, now});
}

bool StandinDatabase::addLedgerEntry(const QString &userId, qint64 microCredits, const QString &reason,
                                     const QString &reference, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query,
               "INSERT INTO credit_ledger (user_id, micro_credits, reason, reference, created_at)"
               " VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, reason, reference) DO NOTHING",
               {userId, microCredits, reason, reference, now})
           && query.numRowsAffected() == 1;
}

bool StandinDatabase::hasLedgerEntry(const QString &userId, const QString &reason,
                                     const QString &reference) const
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "SELECT 1 FROM credit_ledger WHERE user_id = ? AND reason = ? AND reference = ?",
               {userId, reason, reference})
           && query.next();
}

qint64 StandinDatabase::balanceMicroCredits(const QString &userId) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT COALESCE(SUM(micro_credits), 0) FROM credit_ledger WHERE user_id = ?", {userId})
        || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

bool StandinDatabase::transaction() { return connection(m_connectionName).transaction(); }
bool StandinDatabase::commit() { return connection(m_connectionName).commit(); }
void StandinDatabase::rollback() { connection(m_connectionName).rollback(); }

} // namespace qorvel::standin
