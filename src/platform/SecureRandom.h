#pragma once

#include <QByteArray>

#include <optional>

namespace qorvel {

// Cryptographically secure random bytes; failure is reported, never papered over.
class SecureRandom {
public:
    virtual ~SecureRandom() = default;
    virtual std::optional<QByteArray> bytes(int count) = 0;
    static SecureRandom &system();
};

} // namespace qorvel
