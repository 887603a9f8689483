#include "FakeSecretStore.h"

namespace qorvel::test {

SecretStore::Lookup FakeSecretStore::get(const QString &service, const QString &account)
{
    ++getCalls;
    if (getError)
        return Lookup::failure(*getError);
    const auto it = m_items.constFind({service, account});
    return it == m_items.constEnd() ? Lookup::absent() : Lookup::found(*it);
}

std::optional<QString> FakeSecretStore::put(const QString &service, const QString &account, const QByteArray &value)
{
    ++putCalls;
    if (putError)
        return putError;
    m_items[{service, account}] = value;
    return std::nullopt;
}

std::optional<QString> FakeSecretStore::remove(const QString &service, const QString &account)
{
    ++removeCalls;
    if (removeError)
        return removeError;
    m_items.remove({service, account});
    return std::nullopt;
}

void FakeSecretStore::setLocked(bool locked)
{
    const std::optional<QString> error =
        locked ? std::optional<QString>(QStringLiteral("The keyring is locked")) : std::nullopt;
    getError = putError = removeError = error;
}

std::optional<QByteArray> FakeSecretStore::value(const QString &service, const QString &account) const
{
    const auto it = m_items.constFind({service, account});
    if (it == m_items.constEnd())
        return std::nullopt;
    return *it;
}

} // namespace qorvel::test
