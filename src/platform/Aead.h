#pragma once

#include <QByteArray>
#include <QString>

#include <variant>

namespace qorvel {

// AES-256-GCM with the combined box layout: nonce (12 bytes), ciphertext, tag (16 bytes).
// No additional authenticated data.
class Aead {
public:
    static constexpr int keySize = 32;
    static constexpr int nonceSize = 12;
    static constexpr int tagSize = 16;

    struct Error {
        enum class Kind {
            InvalidKey,           // not 32 bytes
            AuthenticationFailed, // wrong key, tampered or truncated box
            RandomUnavailable,    // no nonce could be drawn
            CryptoFailure,        // the library refused the operation
        };
        Kind kind;
        QString describe() const;
    };

    template<typename T>
    using Result = std::variant<T, Error>;

    virtual ~Aead() = default;

    // Seals under a fresh random nonce; returns the combined box.
    virtual Result<QByteArray> seal(const QByteArray &key, const QByteArray &plaintext) = 0;
    // Opens a combined box; a box shorter than nonce plus tag fails authentication.
    virtual Result<QByteArray> open(const QByteArray &key, const QByteArray &combined) = 0;

    static Aead &system();
};

inline QString Aead::Error::describe() const
{
    switch (kind) {
    case Kind::InvalidKey: return QStringLiteral("invalid key size");
    case Kind::AuthenticationFailed: return QStringLiteral("authentication failure");
    case Kind::RandomUnavailable: return QStringLiteral("secure random bytes unavailable");
    case Kind::CryptoFailure: break;
    }
    return QStringLiteral("cryptographic operation failed");
}

} // namespace qorvel
