#include "server/signin/Authenticators.h"

#include "server/accounts/AccountRules.h"
#include "server/accounts/Outbox.h"
#include "server/storage/AccountStore.h"
#include "server/support/Crypto.h"
#include "server/support/Totp.h"

#include <QUrl>

namespace qorvel::server {

namespace {
constexpr int AuthenticatorSecretBytes = 20;
} // namespace

Authenticators::Authenticators(AccountStore &store, Outbox &outbox, std::function<qint64()> now)
    : m_store(store), m_outbox(outbox), m_now(std::move(now))
{
    // Marked accounts stay marked; their secrets go to this run's outbox again.
    for (const QString &address : m_store.authenticatorAddresses())
        requireAuthenticator(address);
}

std::optional<QByteArray> Authenticators::secret(const QString &email) const
{
    return m_store.authenticatorSecret(normalizedEmail(email));
}

QByteArray Authenticators::requireAuthenticator(const QString &email)
{
    const QString address = normalizedEmail(email);
    if (!isValidEmail(address))
        return {};
    QByteArray kept = secret(address).value_or(QByteArray());
    if (kept.isEmpty()) {
        kept = Crypto::randomBytes(AuthenticatorSecretBytes);
        if (kept.isEmpty() || !m_store.insertAuthenticatorSecret(address, kept))
            return {};
    }
    if (!m_announced.contains(address)) {
        m_announced.insert(address);
        m_outbox.send(QStringLiteral("authenticator"), address, QUrl(Totp::provisioningUri(kept, address)));
    }
    return kept;
}

QString Authenticators::currentAuthenticatorCode(const QString &email) const
{
    const auto kept = secret(email);
    return kept ? Totp::code(*kept, m_now()) : QString();
}

bool Authenticators::isRequired(const QString &email) const
{
    return secret(email).has_value();
}

std::optional<JsonReply> Authenticators::check(const QString &userId, const QString &code) const
{
    const auto user = m_store.userById(userId);
    if (!user)
        return failure(401, "session_invalid");
    const auto kept = secret(user->email);
    if (!kept)
        return std::nullopt;
    if (code.isEmpty())
        return failure(403, "mfa_required");
    if (!Totp::verify(*kept, code, m_now()))
        return failure(403, "invalid_mfa_code");
    return std::nullopt;
}

} // namespace qorvel::server
