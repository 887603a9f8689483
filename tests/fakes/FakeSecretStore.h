#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <QList>
#include <QPair>

#include <optional>

namespace qorvel::test {

// An in-memory keyring. Each operation can be scripted to fail (a locked keyring, no service),
// and every call is counted so tests can tell what was asked.
class FakeSecretStore final : public SecretStore {
public:
    using Key = QPair<QString, QString>; // service, account

    Lookup get(const QString &service, const QString &account) override;
    std::optional<QString> put(const QString &service, const QString &account, const QByteArray &value) override;
    std::optional<QString> remove(const QString &service, const QString &account) override;

    // While set, the operation fails with this message and changes nothing.
    std::optional<QString> getError;
    std::optional<QString> putError;
    std::optional<QString> removeError;
    // Convenience: every operation fails as a locked keyring would.
    void setLocked(bool locked);

    bool contains(const QString &service, const QString &account) const { return m_items.contains({service, account}); }
    std::optional<QByteArray> value(const QString &service, const QString &account) const;
    void setValue(const QString &service, const QString &account, const QByteArray &value) { m_items[{service, account}] = value; }
    int itemCount() const { return int(m_items.size()); }

    int getCalls = 0;
    int putCalls = 0;
    int removeCalls = 0;

private:
    QHash<Key, QByteArray> m_items;
};

} // namespace qorvel::test
