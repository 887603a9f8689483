#include "platform/SecureRandom.h"

#include <openssl/rand.h>

namespace qorvel {

namespace {
class OpenSslSecureRandom final : public SecureRandom {
public:
    std::optional<QByteArray> bytes(int count) override
    {
        if (count < 0)
            return std::nullopt;
        QByteArray out(count, Qt::Uninitialized);
        if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char *>(out.data()), count) != 1)
            return std::nullopt;
        return out;
    }
};
} // namespace

SecureRandom &SecureRandom::system()
{
    static OpenSslSecureRandom random;
    return random;
}

} // namespace qorvel
