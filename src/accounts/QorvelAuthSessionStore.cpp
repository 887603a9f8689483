#include "accounts/QorvelAuthSessionStore.h"

#include "core/MainBundle.h"
#include "core/Preferences.h"
#include "foundation/QorvelAppEnvironment.h"
#include "platform/SecretStore.h"

namespace qorvel {

QorvelAuthSessionStore::QorvelAuthSessionStore(SecretStore &secrets, UserDefaults &defaults, QString keychainService,
                                               QString sessionKey)
    : m_secrets(secrets), m_defaults(defaults), m_service(std::move(keychainService)),
      m_sessionKey(std::move(sessionKey))
{
}

QString QorvelAuthSessionStore::sessionKey(const QorvelRuntimeConfiguration &configuration)
{
    return configuration.authSessionStorageKey();
}

QString QorvelAuthSessionStore::keychainService(const MainBundle &bundle)
{
    const auto identifier = bundle.bundleIdentifier();
    return identifier && !identifier->isEmpty() ? *identifier : fallbackKeychainService();
}

bool QorvelAuthSessionStore::storeSessionData(const QByteArray &data)
{
    if (m_secrets.put(m_service, m_sessionKey, data))
        return false;
    setClearPending(false);
    return true;
}

bool QorvelAuthSessionStore::storeSession(const QByteArray &data)
{
    const bool stored = storeSessionData(data);
    if (stored)
        m_defaults.remove(m_sessionKey);
    return stored;
}

std::optional<QorvelAuthSession> QorvelAuthSessionStore::loadSession()
{
    // A session that was signed out must not come back, even if its item outlived the sign-out.
    if (isClearPending()) {
        deleteSessionData();
        return std::nullopt;
    }

    const SecretStore::Lookup lookup = m_secrets.get(m_service, m_sessionKey);
    switch (lookup.status) {
    case SecretStore::Lookup::Status::Found:
        // An unreadable item stays until the next store or delete replaces it.
        return QorvelAuthSession::fromJson(lookup.value);
    case SecretStore::Lookup::Status::Error:
        // A keyring that cannot answer (locked, no service) is not an empty one: a legacy record
        // stays where it is for a load that can move it.
        return std::nullopt;
    case SecretStore::Lookup::Status::Absent:
        break;
    }

    const std::optional<QByteArray> legacy = m_defaults.data(m_sessionKey);
    if (!legacy) {
        m_defaults.remove(m_sessionKey);
        return std::nullopt;
    }
    const std::optional<QorvelAuthSession> session = QorvelAuthSession::fromJson(*legacy);
    const bool moved = session && storeSessionData(*legacy);
    m_defaults.remove(m_sessionKey);
    return moved ? session : std::nullopt;
}

bool QorvelAuthSessionStore::deleteSessionData()
{
    const bool deleted = !m_secrets.remove(m_service, m_sessionKey).has_value();
    m_defaults.remove(m_sessionKey);
    setClearPending(!deleted);
    return deleted;
}

bool QorvelAuthSessionStore::isClearPending() const
{
    return Preferences::sessionClearPending.read(m_defaults);
}

void QorvelAuthSessionStore::setClearPending(bool pending)
{
    if (pending == isClearPending())
        return;
    if (pending)
        Preferences::sessionClearPending.write(m_defaults, true);
    else
        Preferences::sessionClearPending.remove(m_defaults);
}

} // namespace qorvel
