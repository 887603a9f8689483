#include "platform/SecureRandom.h"
#include "platform/linux/LinuxAdapters.h"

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

std::unique_ptr<SecureRandom> makeOpenSslSecureRandom()
{
    return std::make_unique<OpenSslSecureRandom>();
}

} // namespace qorvel
