#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qorvel {

// Generic passwords of the user's keyring, identified by service and account. A lookup tells a
// missing item apart from a keyring that cannot answer (locked, no service running), because callers
// must never treat the second as the first. Nothing is ever kept in the clear elsewhere.
class SecretStore {
public:
    struct Lookup {
        enum class Status { Found, Absent, Error };
        Status status = Status::Absent;
        QByteArray value;  // Found only
        QString error;     // Error only; never holds secret material

        static Lookup found(QByteArray value) { return {Status::Found, std::move(value), {}}; }
        static Lookup absent() { return {Status::Absent, {}, {}}; }
        static Lookup failure(QString error) { return {Status::Error, {}, std::move(error)}; }
    };

    virtual ~SecretStore() = default;

    virtual Lookup get(const QString &service, const QString &account) = 0;
    // Adds the item or replaces the value of an existing one. Returns the failure, if any.
    virtual std::optional<QString> put(const QString &service, const QString &account, const QByteArray &value) = 0;
    // Removing an item that does not exist succeeds. Returns the failure, if any.
    virtual std::optional<QString> remove(const QString &service, const QString &account) = 0;

    // The session's Secret Service.
    static SecretStore &system();
};

} // namespace qorvel
