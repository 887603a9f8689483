#pragma once

#include "platform/SecureRandom.h"

#include <cstdint>

namespace qorvel::test {

// Deterministic bytes that never repeat within a test (a SplitMix64 stream); `fails` reports the
// generator unavailable.
class FakeSecureRandom final : public SecureRandom {
public:
    bool fails = false;

    std::optional<QByteArray> bytes(int count) override
    {
        if (fails)
            return std::nullopt;
        QByteArray out;
        out.reserve(count);
        while (out.size() < count) {
            std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
            z ^= z >> 31;
            for (int i = 0; i < 8 && out.size() < count; ++i)
                out.append(char((z >> (8 * i)) & 0xFF));
        }
        return out;
    }

private:
    std::uint64_t m_state = 0;
};

} // namespace qorvel::test
