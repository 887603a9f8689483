#pragma once

#include <exception>

namespace qorvel {

// A request body that could not be encoded as JSON.
class EncodingError : public std::exception {
public:
    const char *what() const noexcept override { return "request encoding failed"; }
};

} // namespace qorvel
