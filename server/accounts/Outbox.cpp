#include "server/accounts/Outbox.h"

#include "server/support/Crypto.h"

namespace qorvel::server {

Outbox::Outbox(QObject *parent) : QObject(parent), m_secret(Crypto::randomToken())
{
    qRegisterMetaType<OutboxMessage>();
}

void Outbox::send(const QString &kind, const QString &email, const QUrl &link)
{
    OutboxMessage message{kind, email, link, QDateTime::currentDateTimeUtc()};
    // A new reset link replaces the one before it, here too: asking again and again cannot push
    // other addresses' messages out.
    if (kind == QLatin1String("password_reset"))
        m_messages.removeIf([&](const OutboxMessage &earlier) { return earlier.kind == kind && earlier.email == email; });
    m_messages.append(message);
    if (m_messages.size() > MaxMessages)
        m_messages.removeFirst();
    Q_EMIT messageAdded(message);
}

bool Outbox::isSecret(const QString &candidate) const
{
    return !m_secret.isEmpty() && Crypto::constantTimeEquals(candidate.toUtf8(), m_secret.toUtf8());
}

} // namespace qorvel::server
