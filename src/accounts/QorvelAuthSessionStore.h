#pragma once

#include "accounts/QorvelAuthSession.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace qorvel {

class MainBundle;
class SecretStore;
class UserDefaults;
struct QorvelRuntimeConfiguration;

// The stored session: one JSON document in one keyring item (service = the bundle identifier,
// account = the build's session key). An older release kept the same JSON in the preferences under
// the session key; the first load moves it into the keyring and never leaves a copy behind.
// Tokens are never written anywhere else, whatever fails.
class QorvelAuthSessionStore {
public:
    QorvelAuthSessionStore(SecretStore &secrets, UserDefaults &defaults, QString keychainService, QString sessionKey);

    // The store of the running build, over the session's Secret Service and the shared preferences;
    // service and key are computed once per process.
    static QorvelAuthSessionStore &shared();

    // The keyring account and legacy preference key of the build.
    static QString sessionKey(const QorvelRuntimeConfiguration &configuration);
    // The bundle identifier, or the application's fixed name when the bundle has none.
    static QString keychainService(const MainBundle &bundle);
    static QString fallbackKeychainService() { return QStringLiteral("com.qorvel.app"); }

    const QString &service() const { return m_service; }
    const QString &account() const { return m_sessionKey; }

    // Adds or replaces the item. On success the clear marker goes.
    bool storeSessionData(const QByteArray &data);
    // The account service's store: `storeSessionData`, and after a success the legacy key goes too.
    bool storeSession(const QByteArray &data);
    // The stored session, moving a legacy one out of the preferences first.
    std::optional<QorvelAuthSession> loadSession();
    // Deletes the item (a missing one is no error) and the legacy key. False when the keyring could
    // not delete it: the clear marker then stays set until a delete or a store succeeds.
    bool deleteSessionData();

    bool isClearPending() const;

private:
    void setClearPending(bool pending);

    SecretStore &m_secrets;
    UserDefaults &m_defaults;
    const QString m_service;
    const QString m_sessionKey;
};

} // namespace qorvel
