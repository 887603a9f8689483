#pragma once

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <initializer_list>

namespace qorvel::server {

// The service's SQLite store (Qt SQL): one connection per service, used on the service's own thread,
// and the schema of every table. The stores over it (accounts, credits, orders) hold the statements;
// every statement binds its values, so no outside text is ever part of SQL. Secrets that are
// presented later (refresh and e-mail tokens, recovery keys, checkout links) are kept as SHA-256
// digests, passwords as scrypt hashes.
class ServiceDatabase {
public:
    ServiceDatabase();
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase &) = delete;
    ServiceDatabase &operator=(const ServiceDatabase &) = delete;

    // Opens (creating it private) and brings the schema up to SchemaVersion.
    bool open(const QString &path, QString *error);

    QSqlDatabase connection() const;
    // Prepares `sql` on `query`, binds `values` in order and runs it.
    bool run(QSqlQuery &query, const char *sql, std::initializer_list<QVariant> values) const;

    bool transaction();
    bool commit();
    void rollback();

    // The version of the schema that open() leaves behind.
    static constexpr int SchemaVersion = 1;

private:
    bool migrate(QString *error);

    QString m_connectionName;
};

} // namespace qorvel::server
