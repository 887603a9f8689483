#pragma once

#include "server/http/HttpMessage.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

namespace qorvel::server {

class AccountStore;
class Outbox;

// Authenticator codes (TOTP) for the accounts marked as needing one to be deleted. The marks and their
// secrets stay in the store; each marked address's secret goes to the outbox, as an otpauth link, once
// per run of the service (the outbox lasts one run).
class Authenticators {
public:
    Authenticators(AccountStore &store, Outbox &outbox, std::function<qint64()> now);

    // Marks the address as needing an authenticator code for deletion. Returns its secret (the same one
    // when already marked), empty when the address is not one or the secret could not be kept.
    QByteArray requireAuthenticator(const QString &email);
    // The code an authenticator app shows now for a marked address; empty when it is not marked.
    QString currentAuthenticatorCode(const QString &email) const;
    bool isRequired(const QString &email) const;
    // Nothing when the account needs no code or `code` is right; else the refusal.
    std::optional<JsonReply> check(const QString &userId, const QString &code) const;

private:
    std::optional<QByteArray> secret(const QString &email) const;

    AccountStore &m_store;
    Outbox &m_outbox;
    std::function<qint64()> m_now;
    QSet<QString> m_announced;
};

} // namespace qorvel::server
