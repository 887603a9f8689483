#pragma once

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QUrl>

namespace qorvel::server {

struct OutboxMessage {
    QString kind;   // "confirmation" | "password_reset" | "authenticator"
    QString email;
    QUrl link;
    QDateTime sentAt;
};

// The e-mails of the service: it sends none, but keeps the last MaxMessages for its outbox page, of
// which the newest password-reset message for each address.
// The page lists password-reset links, so its address carries a secret made at each start.
class Outbox : public QObject {
    Q_OBJECT
public:
    explicit Outbox(QObject *parent = nullptr);

    void send(const QString &kind, const QString &email, const QUrl &link);
    QList<OutboxMessage> messages() const { return m_messages; }

    // Empty when there were no random bytes for it.
    QString secret() const { return m_secret; }
    // Compares in constant time.
    bool isSecret(const QString &candidate) const;

    static constexpr int MaxMessages = 500;

Q_SIGNALS:
    void messageAdded(const qorvel::server::OutboxMessage &message);

private:
    QString m_secret;
    QList<OutboxMessage> m_messages;
};

} // namespace qorvel::server

Q_DECLARE_METATYPE(qorvel::server::OutboxMessage)
