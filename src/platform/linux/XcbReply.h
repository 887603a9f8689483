#pragma once

#include <cstdlib>
#include <memory>

namespace qorvel {

// An xcb reply or event, freed with free() as xcb asks.
struct XcbFree {
    void operator()(void *p) const { std::free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, XcbFree>;

} // namespace qorvel
