#include "platform/linux/OpenSslAead.h"
#include "platform/linux/LinuxAdapters.h"

#include <openssl/evp.h>

#include <climits>
#include <memory>

namespace qorvel {

namespace {

struct ContextFree {
    void operator()(EVP_CIPHER_CTX *context) const { EVP_CIPHER_CTX_free(context); }
};
using Context = std::unique_ptr<EVP_CIPHER_CTX, ContextFree>;

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

Aead::Error failure(Aead::Error::Kind kind)
{
    return Aead::Error{kind};
}

} // namespace

Aead::Result<QByteArray> OpenSslAead::seal(const QByteArray &key, const QByteArray &plaintext)
{
    if (key.size() != keySize)
        return failure(Error::Kind::InvalidKey);
    if (plaintext.size() > INT_MAX - nonceSize - tagSize)
        return failure(Error::Kind::CryptoFailure);
    const std::optional<QByteArray> nonce = m_random.bytes(nonceSize);
    if (!nonce || nonce->size() != nonceSize)
        return failure(Error::Kind::RandomUnavailable);

    Context context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key), bytes(*nonce)) != 1)
        return failure(Error::Kind::CryptoFailure);

    QByteArray box(nonceSize + plaintext.size() + tagSize, Qt::Uninitialized);
    memcpy(box.data(), nonce->constData(), nonceSize);
    unsigned char *out = bytes(box) + nonceSize;
    int written = 0;
    if (!plaintext.isEmpty()
        && EVP_EncryptUpdate(context.get(), out, &written, bytes(plaintext), int(plaintext.size())) != 1)
        return failure(Error::Kind::CryptoFailure);
    int finalWritten = 0;
    if (EVP_EncryptFinal_ex(context.get(), out + written, &finalWritten) != 1
        || written + finalWritten != plaintext.size()
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagSize, out + plaintext.size()) != 1)
        return failure(Error::Kind::CryptoFailure);
    return box;
}

Aead::Result<QByteArray> OpenSslAead::open(const QByteArray &key, const QByteArray &combined)
{
    if (key.size() != keySize)
        return failure(Error::Kind::InvalidKey);
    if (combined.size() < nonceSize + tagSize)
        return failure(Error::Kind::AuthenticationFailed);
    const int cipherSize = int(combined.size()) - nonceSize - tagSize;
    const unsigned char *nonce = bytes(combined);
    const unsigned char *ciphertext = nonce + nonceSize;
    // OpenSSL takes the expected tag through a non-const pointer; give it its own copy.
    QByteArray tag = combined.right(tagSize);

    Context context(EVP_CIPHER_CTX_new());
    if (!context
        || EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1
        || EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceSize, nullptr) != 1
        || EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key), nonce) != 1)
        return failure(Error::Kind::CryptoFailure);

    QByteArray plaintext(cipherSize, Qt::Uninitialized);
    int written = 0;
    if (cipherSize > 0
        && EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, ciphertext, cipherSize) != 1)
        return failure(Error::Kind::CryptoFailure);
    if (EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagSize, tag.data()) != 1)
        return failure(Error::Kind::CryptoFailure);
    int finalWritten = 0;
    if (EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finalWritten) != 1) {
        // Never hand out plaintext that failed authentication.
        plaintext.fill('\0');
        return failure(Error::Kind::AuthenticationFailed);
    }
    plaintext.truncate(written + finalWritten);
    return plaintext;
}

std::unique_ptr<Aead> makeOpenSslAead(SecureRandom &random)
{
    return std::make_unique<OpenSslAead>(random);
}

} // namespace qorvel
