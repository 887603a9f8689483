#include "platform/linux/X11KeycodeLookup.h"

#include "platform/linux/X11KeyCodes.h"

#include <array>

namespace qorvel::X11KeycodeLookup {

namespace {
constexpr uint32_t minKeycode = 8;
constexpr uint32_t maxKeycode = 255;

// Built once from the forward table, so the two directions cannot disagree.
const std::array<uint32_t, 128> &inverse()
{
    static const std::array<uint32_t, 128> table = [] {
        std::array<uint32_t, 128> t{};
        // Lowest keycode first: where two keys share a place, the main block's key wins.
        for (uint32_t kc = maxKeycode; kc >= minKeycode; --kc) {
            const uint16_t mac = X11KeyCodes::macKeyCode(kc);
            if (mac < t.size())
                t[mac] = kc;
        }
        return t;
    }();
    return table;
}
} // namespace

std::optional<uint32_t> keycode(uint16_t macKeyCode)
{
    if (macKeyCode >= 0x8000) {
        const uint32_t kc = macKeyCode - 0x8000u;
        if (kc >= minKeycode && kc <= maxKeycode)
            return kc;
        return std::nullopt;
    }
    if (macKeyCode < inverse().size() && inverse()[macKeyCode] != 0)
        return inverse()[macKeyCode];
    return std::nullopt;
}

} // namespace qorvel::X11KeycodeLookup
