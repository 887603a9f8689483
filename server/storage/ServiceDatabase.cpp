#include "server/storage/ServiceDatabase.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

#include <initializer_list>
#include <vector>

namespace qorvel::server {

namespace {

// Each step brings the schema from the version before it to its own (PRAGMA user_version), in one
// transaction. A first start runs them all; a data folder of an older service runs what it lacks.
struct Migration {
    int version;
    std::vector<const char *> statements;
};

const std::vector<Migration> &migrations()
{
    static const std::vector<Migration> steps = {
        {1,
         {
             // The tables of the first release, as they were.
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
             "CREATE TABLE IF NOT EXISTS google_identities ("
             " user_id TEXT PRIMARY KEY REFERENCES users(id), email TEXT NOT NULL UNIQUE)",
             "CREATE TABLE IF NOT EXISTS authenticator_secrets (email TEXT PRIMARY KEY, secret BLOB NOT NULL)",
             "CREATE TABLE IF NOT EXISTS checkout_orders ("
             " id TEXT PRIMARY KEY, user_id TEXT NOT NULL, request_id TEXT NOT NULL, pack TEXT NOT NULL,"
             " currency TEXT NOT NULL, status TEXT NOT NULL, link_hash TEXT, created_at INTEGER NOT NULL,"
             " updated_at INTEGER NOT NULL, UNIQUE (user_id, request_id))",
             // A request id now names one open order at a time: a closed order leaves it free for a new one.
             "CREATE TABLE checkout_orders_next ("
             " id TEXT PRIMARY KEY, user_id TEXT NOT NULL, request_id TEXT NOT NULL, pack TEXT NOT NULL,"
             " currency TEXT NOT NULL, status TEXT NOT NULL, link_hash TEXT, created_at INTEGER NOT NULL,"
             " updated_at INTEGER NOT NULL)",
             "INSERT INTO checkout_orders_next SELECT id, user_id, request_id, pack, currency, status, link_hash,"
             " created_at, updated_at FROM checkout_orders",
             "DROP TABLE checkout_orders",
             "ALTER TABLE checkout_orders_next RENAME TO checkout_orders",
             "CREATE UNIQUE INDEX checkout_orders_open_request ON checkout_orders (user_id, request_id)"
             " WHERE status IN ('checkout_created', 'pending')",
             "CREATE INDEX checkout_orders_request ON checkout_orders (user_id, request_id, created_at)",
             "CREATE INDEX checkout_orders_link ON checkout_orders (link_hash)",
             // The balance, kept by the ledger itself.
             "CREATE TABLE credit_balances ("
             " user_id TEXT PRIMARY KEY REFERENCES users(id), micro_credits INTEGER NOT NULL)",
             "INSERT INTO credit_balances (user_id, micro_credits)"
             " SELECT user_id, SUM(micro_credits) FROM credit_ledger GROUP BY user_id",
             "CREATE TRIGGER credit_ledger_balance AFTER INSERT ON credit_ledger BEGIN"
             " INSERT INTO credit_balances (user_id, micro_credits) VALUES (NEW.user_id, NEW.micro_credits)"
             " ON CONFLICT (user_id) DO UPDATE SET micro_credits = micro_credits + excluded.micro_credits; END",
             // Every paid correction id, with what it was paid for.
             "CREATE TABLE correction_charges ("
             " user_id TEXT NOT NULL REFERENCES users(id), correction_id TEXT NOT NULL,"
             " recovery_key_hash TEXT NOT NULL, request_digest TEXT NOT NULL, micro_credits INTEGER NOT NULL,"
             " created_at INTEGER NOT NULL, PRIMARY KEY (user_id, correction_id))",
         }},
    };
    return steps;
}

} // namespace

ServiceDatabase::ServiceDatabase()
    : m_connectionName(QStringLiteral("qorvel-service-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
}

ServiceDatabase::~ServiceDatabase()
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

bool ServiceDatabase::open(const QString &path, QString *error)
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
    // WAL: readers never wait for the writer, and a commit costs no sync of the whole file.
    QSqlQuery query(db);
    for (const char *pragma : {"PRAGMA foreign_keys = ON", "PRAGMA busy_timeout = 5000", "PRAGMA journal_mode = WAL",
                               "PRAGMA synchronous = NORMAL"}) {
        if (!query.exec(QString::fromLatin1(pragma))) {
            if (error)
                *error = QStringLiteral("cannot prepare the database %1: %2").arg(path, query.lastError().text());
            return false;
        }
    }
    return migrate(error);
}

bool ServiceDatabase::migrate(QString *error)
{
    QSqlDatabase db = connection(m_connectionName);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        if (error)
            *error = QStringLiteral("cannot read the database's version: %1").arg(query.lastError().text());
        return false;
    }
    const int version = query.value(0).toInt();
    query.finish();
    if (version > SchemaVersion) {
        if (error)
            *error = QStringLiteral("the database was written by a newer service (version %1)").arg(version);
        return false;
    }
    for (const Migration &step : migrations()) {
        if (step.version <= version)
            continue;
        if (!db.transaction()) {
            if (error)
                *error = QStringLiteral("cannot update the database: %1").arg(db.lastError().text());
            return false;
        }
        bool ok = true;
        for (const char *statement : step.statements)
            ok = ok && query.exec(QString::fromLatin1(statement));
        ok = ok && query.exec(QStringLiteral("PRAGMA user_version = %1").arg(step.version));
        if (!ok || !db.commit()) {
            const QString reason = query.lastError().text();
            db.rollback();
            if (error)
                *error = QStringLiteral("cannot update the database to version %1: %2").arg(step.version).arg(reason);
            return false;
        }
    }
    return true;
}

namespace {

std::optional<ServiceDatabase::User> readUser(QSqlQuery &query)
{
    if (!query.next())
        return std::nullopt;
    ServiceDatabase::User user;
    user.id = query.value(0).toString();
    user.email = query.value(1).toString();
    user.passwordHash = query.value(2).toString();
    user.confirmed = !query.value(3).isNull();
    return user;
}

} // namespace

std::optional<ServiceDatabase::User> ServiceDatabase::userByEmail(const QString &email) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT id, email, password_hash, confirmed_at FROM users WHERE email = ?", {email}))
        return std::nullopt;
    return readUser(query);
}

std::optional<ServiceDatabase::User> ServiceDatabase::userById(const QString &id) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT id, email, password_hash, confirmed_at FROM users WHERE id = ?", {id}))
        return std::nullopt;
    return readUser(query);
}

bool ServiceDatabase::insertUser(const User &user, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query,
               "INSERT INTO users (id, email, password_hash, confirmed_at, created_at) VALUES (?, ?, ?, ?, ?)",
               {user.id, user.email, user.passwordHash,
                user.confirmed ? QVariant(now) : QVariant(QMetaType::fromType<qint64>()), now});
}

bool ServiceDatabase::setPassword(const QString &userId, const QString &passwordHash)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE users SET password_hash = ? WHERE id = ?", {passwordHash, userId})
           && query.numRowsAffected() == 1;
}

bool ServiceDatabase::markConfirmed(const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE users SET confirmed_at = COALESCE(confirmed_at, ?) WHERE id = ?", {now, userId})
           && query.numRowsAffected() == 1;
}

bool ServiceDatabase::insertSession(const QString &sessionId, const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "INSERT INTO sessions (id, user_id, created_at) VALUES (?, ?, ?)",
               {sessionId, userId, now});
}

bool ServiceDatabase::isSessionActive(const QString &sessionId, const QString &userId) const
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "SELECT 1 FROM sessions WHERE id = ? AND user_id = ? AND revoked_at IS NULL",
               {sessionId, userId})
           && query.next();
}

bool ServiceDatabase::revokeSession(const QString &sessionId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE sessions SET revoked_at = ? WHERE id = ? AND revoked_at IS NULL",
               {now, sessionId});
}

bool ServiceDatabase::revokeUserSessions(const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE sessions SET revoked_at = ? WHERE user_id = ? AND revoked_at IS NULL",
               {now, userId});
}

bool ServiceDatabase::insertRefreshToken(const QString &tokenHash, const QString &sessionId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "INSERT INTO refresh_tokens (token_hash, session_id, issued_at) VALUES (?, ?, ?)",
               {tokenHash, sessionId, now});
}

std::optional<ServiceDatabase::RefreshToken> ServiceDatabase::refreshToken(const QString &tokenHash) const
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

bool ServiceDatabase::consumeRefreshToken(const QString &tokenHash, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE refresh_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
               {now, tokenHash})
           && query.numRowsAffected() == 1;
}

bool ServiceDatabase::insertEmailToken(const QString &tokenHash, const QString &userId, const QString &kind,
                                       qint64 expiresAt)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "INSERT INTO email_tokens (token_hash, user_id, kind, expires_at) VALUES (?, ?, ?, ?)",
               {tokenHash, userId, kind, expiresAt});
}

std::optional<ServiceDatabase::EmailToken> ServiceDatabase::emailToken(const QString &tokenHash) const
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

bool ServiceDatabase::consumeEmailToken(const QString &tokenHash, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "UPDATE email_tokens SET used_at = ? WHERE token_hash = ? AND used_at IS NULL",
               {now, tokenHash})
           && query.numRowsAffected() == 1;
}

bool ServiceDatabase::recordInstallation(const QString &installationId, const QString &userId, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query,
               "INSERT INTO installations (installation_id, user_id, first_seen, last_seen) VALUES (?, ?, ?, ?)"
               " ON CONFLICT (installation_id, user_id) DO UPDATE SET last_seen = excluded.last_seen",
               {installationId, userId, now, now});
}

bool ServiceDatabase::addLedgerEntry(const QString &userId, qint64 microCredits, const QString &reason,
                                     const QString &reference, qint64 now)
{
    QSqlQuery query(connection(m_connectionName));
    return run(query,
               "INSERT INTO credit_ledger (user_id, micro_credits, reason, reference, created_at)"
               " VALUES (?, ?, ?, ?, ?) ON CONFLICT (user_id, reason, reference) DO NOTHING",
               {userId, microCredits, reason, reference, now})
           && query.numRowsAffected() == 1;
}

bool ServiceDatabase::hasLedgerEntry(const QString &userId, const QString &reason,
                                     const QString &reference) const
{
    QSqlQuery query(connection(m_connectionName));
    return run(query, "SELECT 1 FROM credit_ledger WHERE user_id = ? AND reason = ? AND reference = ?",
               {userId, reason, reference})
           && query.next();
}

qint64 ServiceDatabase::balanceMicroCredits(const QString &userId) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query, "SELECT micro_credits FROM credit_balances WHERE user_id = ?", {userId}) || !query.next())
        return 0;
    return query.value(0).toLongLong();
}

std::optional<ServiceDatabase::CorrectionCharge> ServiceDatabase::correctionCharge(const QString &userId,
                                                                                 const QString &correctionId) const
{
    QSqlQuery query(connection(m_connectionName));
    if (!run(query,
             "SELECT recovery_key_hash, request_digest, micro_credits FROM correction_charges"
             " WHERE user_id = ? AND correction_id = ?",
             {userId, correctionId})
        || !query.next())
        return std::nullopt;
    return CorrectionCharge{query.value(0).toString(), query.value(1).toString(), query.value(2).toLongLong()};
}

ServiceDatabase::ChargeOutcome ServiceDatabase::chargeCorrection(const QString &userId, const QString &correctionId,
                                                                 const CorrectionCharge &charge, qint64 now)
{
    if (!transaction())
        return ChargeOutcome::failed;
    QSqlQuery query(connection(m_connectionName));
    if (!run(query,
             "INSERT INTO correction_charges (user_id, correction_id, recovery_key_hash, request_digest, micro_credits,"
             " created_at) VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT (user_id, correction_id) DO NOTHING",
             {userId, correctionId, charge.recoveryKeyHash, charge.requestDigest, charge.microCredits, now})) {
        rollback();
        return ChargeOutcome::failed;
    }
    if (query.numRowsAffected() != 1) {
        rollback();
        return ChargeOutcome::alreadyCharged;
    }
    // An id charged by an older service already has its ledger entry: it is not taken twice.
    addLedgerEntry(userId, -charge.microCredits, QStringLiteral("correction"), correctionId, now);
    if (!hasLedgerEntry(userId, QStringLiteral("correction"), correctionId) || !commit()) {
        rollback();
        return ChargeOutcome::failed;
    }
    return ChargeOutcome::charged;
}

bool ServiceDatabase::transaction() { return connection(m_connectionName).transaction(); }
bool ServiceDatabase::commit() { return connection(m_connectionName).commit(); }
void ServiceDatabase::rollback() { connection(m_connectionName).rollback(); }

} // namespace qorvel::server
