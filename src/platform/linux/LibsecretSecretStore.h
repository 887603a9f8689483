#pragma once

#include "platform/SecretStore.h"

namespace qorvel {

// The Secret Service (GNOME Keyring, KWallet) through libsecret: items of the default collection
// with the attributes "service" and "account". Calls are synchronous, as the callers expect.
class LibsecretSecretStore final : public SecretStore {
public:
    Lookup get(const QString &service, const QString &account) override;
    std::optional<QString> put(const QString &service, const QString &account, const QByteArray &value) override;
    std::optional<QString> remove(const QString &service, const QString &account) override;
};

} // namespace qorvel
