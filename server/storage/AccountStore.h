#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace qorvel::server {

class ServiceDatabase;

// The accounts' tables: users, their server sessions and refresh tokens, e-mail links, installations,
// Google identities and authenticator secrets.
class AccountStore {
public:
    explicit AccountStore(ServiceDatabase &database) : m_db(database) {}

    struct User {
        QString id;
        QString email;
        QString passwordHash;   // empty for an account made by a Google sign-in
        bool confirmed = false;
    };
    std::optional<User> userByEmail(const QString &email) const;
    std::optional<User> userById(const QString &id) const;
    bool insertUser(const User &user, qint64 now);
    bool setPassword(const QString &userId, const QString &passwordHash);
    bool markConfirmed(const QString &userId, qint64 now);
    // Removes the account and every row of any table that refers to it or to its sessions.
    bool deleteUser(const QString &userId);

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
    // Every link of `kind` the account was sent, used or not.
    bool deleteEmailTokens(const QString &userId, const QString &kind);
    // Links expired by `now`, of every account.
    bool deleteExpiredEmailTokens(qint64 now);
    std::optional<EmailToken> emailToken(const QString &tokenHash) const;
    bool consumeEmailToken(const QString &tokenHash, qint64 now);

    bool recordInstallation(const QString &installationId, const QString &userId, qint64 now);

    // The account a Google address signs in to.
    std::optional<QString> googleIdentity(const QString &email) const;
    bool insertGoogleIdentity(const QString &userId, const QString &email);

    // The secret of an address that needs an authenticator code, and every such address.
    std::optional<QByteArray> authenticatorSecret(const QString &email) const;
    bool insertAuthenticatorSecret(const QString &email, const QByteArray &secret);
    QStringList authenticatorAddresses() const;

private:
    ServiceDatabase &m_db;
};

} // namespace qorvel::server
