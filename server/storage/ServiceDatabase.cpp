#include "server/storage/ServiceDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QUuid>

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
    QSqlDatabase db = connection();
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

QSqlDatabase ServiceDatabase::connection() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool ServiceDatabase::run(QSqlQuery &query, const char *sql, std::initializer_list<QVariant> values) const
{
    if (!query.prepare(QString::fromLatin1(sql)))
        return false;
    for (const QVariant &value : values)
        query.addBindValue(value);
    return query.exec();
}

bool ServiceDatabase::transaction() { return connection().transaction(); }
bool ServiceDatabase::commit() { return connection().commit(); }
void ServiceDatabase::rollback() { connection().rollback(); }

} // namespace qorvel::server
