#pragma once

#include <QString>

#include <optional>

namespace qorvel::standin {

// The service's SQLite store (Qt SQL), one connection per service. Every statement binds its values;
// no outside text is ever part of SQL. Secrets that are presented later (refresh and e-mail tokens)
// are kept as SHA-256 digests, passwords as scrypt hashes.
class StandinDatabase {
public:
    StandinDatabase();
    ~StandinDatabase();
    StandinDatabase(const StandinDatabase &) = delete;
    StandinDatabase &operator=(const StandinDatabase &) = delete;

    bool open(const QString &path, QString *error);

    struct User {
        QString id;
        QString email;
        QString passwordHash;
        bool confirmed = false;
    };
    std::optional<User> userByEmail(const QString &email) const;
    std::optional<User> userById(const QString &id) const;
    bool insertUser(const User &user, qint64 now);
    bool setPassword(const QString &userId, const QString &passwordHash);
    bool markConfirmed(const QString &userId, qint64 now);

    bool insertSession(const QString &sessionId, const QString &userId, qint64 now);
    // True when the session exists, belongs to the user and was not revoked.
    bool isSessionActive(const QString &sessionId, const QString &userId) const;
    bool revokeSession(const QString &sessionId, qint64 now);
    bool revokeUserSessions(const QString &userId, qint64 now);

    struct RefreshToken {
        QString sessionId;
        QString userId;
        bool used = false;
        bool sessionRevoked = false;
    };
    bool insertRefreshToken(const QString &tokenHash, const QString &sessionId, qint64 now);
    std::optional<RefreshToken> refreshToken(const QString &tokenHash) const;
    // False when the token was already used (a concurrent renewal won).
    bool consumeRefreshToken(const QString &tokenHash, qint64 now);

    struct EmailToken {
        QString userId;
        QString kind;
        qint64 expiresAt = 0;
        bool used = false;
    };
    bool insertEmailToken(const QString &tokenHash, const QString &userId, const QString &kind,
                          qint64 expiresAt);
    std::optional<EmailToken> emailToken(const QString &tokenHash) const;
    bool consumeEmailToken(const QString &tokenHash, qint64 now);

    bool recordInstallation(const QString &installationId, const QString &userId, qint64 now);

    // Credits in millionths, so sums stay exact. An entry with the same user, reason and reference
    // as an earlier one is refused (returns false): grants and charges happen once.
    bool addLedgerEntry(const QString &userId, qint64 microCredits, const QString &reason,
                        const QString &reference, qint64 now);
    bool hasLedgerEntry(const QString &userId, const QString &reason, const QString &reference) const;
    qint64 balanceMicroCredits(const QString &userId) const;

    bool transaction();
    bool commit();
    void rollback();

    QString connectionName() const { return m_connectionName; }

private:
    QString m_connectionName;
};

} // namespace qorvel::standin
