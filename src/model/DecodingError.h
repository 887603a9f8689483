#pragma once

#include <exception>

namespace qorvel {

// A reply whose JSON could not be read as the expected record.
class DecodingError : public std::exception {
public:
    const char *what() const noexcept override { return "response decoding failed"; }
};

} // namespace qorvel
