#pragma once

#include "platform/Aead.h"
#include "platform/SecureRandom.h"

namespace qorvel {

// AES-256-GCM through OpenSSL's EVP interface; nonces come from the given random source.
class OpenSslAead final : public Aead {
public:
    explicit OpenSslAead(SecureRandom &random) : m_random(random) {}

    Result<QByteArray> seal(const QByteArray &key, const QByteArray &plaintext) override;
    Result<QByteArray> open(const QByteArray &key, const QByteArray &combined) override;

private:
    SecureRandom &m_random;
};

} // namespace qorvel
