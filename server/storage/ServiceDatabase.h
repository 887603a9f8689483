#pragma once

#include <QString>

#include <optional>

namespace qorvel::server {

// The service's SQLite store (Qt SQL), one connection per service, used on the service's own thread;
// the schema of every table lives here. Every statement binds its values; no outside text is ever part
// of SQL. Secrets that are presented later (refresh and e-mail tokens, recovery keys) are kept as
// SHA-256 digests, passwords as scrypt hashes.
class ServiceDatabase {
public:
    ServiceDatabase();
    ~ServiceDatabase();
    ServiceDatabase(const ServiceDatabase &) = delete;
    ServiceDatabase &operator=(const ServiceDatabase &) = delete;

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
    // Kept up to date with every ledger entry, so reading it costs the same however long the ledger.
    qint64 balanceMicroCredits(const QString &userId) const;

    // What a paid correction id was paid for: the digest of its recovery key and of its request.
    struct CorrectionCharge {
        QString recoveryKeyHash;
        QString requestDigest;
        qint64 microCredits = 0;
    };
    std::optional<CorrectionCharge> correctionCharge(const QString &userId, const QString &correctionId) const;
    enum class ChargeOutcome { charged, alreadyCharged, failed };
    // Records the charge and takes the credits in one transaction; a correction id is charged once, ever.
    ChargeOutcome chargeCorrection(const QString &userId, const QString &correctionId, const CorrectionCharge &charge,
                                   qint64 now);

    bool transaction();
    bool commit();
    void rollback();

    QString connectionName() const { return m_connectionName; }

    // The version of the schema that open() leaves behind.
    static constexpr int SchemaVersion = 1;

private:
    bool migrate(QString *error);

    QString m_connectionName;
};

} // namespace qorvel::server
