#pragma once

#include "model/URLErrorCode.h"

#include <exception>

namespace qorvel {

// A request that failed in transport (no HTTP answer), by the URL error code the network clients
// translate Qt's transfer errors into.
class NetworkError : public std::exception {
public:
    explicit NetworkError(URLErrorCode code) : m_code(code) {}
    URLErrorCode code() const { return m_code; }
    const char *what() const noexcept override { return "network error"; }

private:
    URLErrorCode m_code;
};

} // namespace qorvel
